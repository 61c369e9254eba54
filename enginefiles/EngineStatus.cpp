/*
 * Writes and reads the status file as "key value" lines through tables that tie each key to a
 * member pointer of EngineStatus (times, numbers, texts), plus a table of outcome words. toBytes()
 * walks the tables in a fixed order and leaves out invalid times, empty texts and unset optionals.
 * parse() checks every line against the same tables, so a key added to a table is both written and
 * read. A file must start with the format line, end with LF and carry a positive pid and a valid
 * running-since time.
 */
#include "enginefiles/EngineStatus.h"

#include <QList>

namespace {

constexpr QByteArrayView formatLine = "vorpa-filter-status 1";

struct TimeKey {
    const char *key;
    // A member pointer lets one loop write and read every field of its type.
    QDateTime EngineStatus::*time;
};

// clang-format off
constexpr TimeKey timeKeys[] = {
    {"running-since", &EngineStatus::runningSince},
    {"pass-started",  &EngineStatus::passStarted},
    {"pass-ended",    &EngineStatus::passEnded},
    {"next-pass",     &EngineStatus::nextPass},
    {"ended",         &EngineStatus::ended},
};
struct NumberKey {
    const char *key;
    long long EngineStatus::*number;
};
constexpr NumberKey numberKeys[] = {
    {"articles", &EngineStatus::articles},
    {"mailed",   &EngineStatus::mailed},
};
struct TextKey {
    const char *key;
    QString EngineStatus::*text;
};
constexpr TextKey textKeys[] = {
    {"failure", &EngineStatus::failure},
    {"reply",   &EngineStatus::reply},
    {"waiting-reason", &EngineStatus::waitingReason},
};
// clang-format on

// clang-format off
struct OutcomeWord {
    EngineStatus::Outcome outcome;
    QByteArrayView word;
};
// Unknown has no word, so no outcome line is written for it.
constexpr OutcomeWord outcomeWords[] = {
    {EngineStatus::Outcome::Passed,  "passed"},
    {EngineStatus::Outcome::Failed,  "failed"},
    {EngineStatus::Outcome::Stopped, "stopped"},
};
// clang-format on

// A text on one line of the file: line breaks and other control characters become blanks, and
// a long one is cut.
QByteArray oneLine(const QString &text)
{
    // QString::left counts UTF-16 units, and the text is cut before control characters are
    // replaced.
    QString line = text.left(EngineStatus::longestText);
    for (QChar &c : line) {
        // This category covers CR, LF and TAB.
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    // A text made only of control characters or blanks becomes empty, and toBytes() then leaves
    // out its line.
    return line.trimmed().toUtf8();
}

} // namespace

QByteArray EngineStatus::toBytes() const
{
    QByteArray bytes = formatLine.toByteArray() + '\n';
    bytes += "pid " + QByteArray::number(pid) + '\n';
    for (const TimeKey &key : timeKeys) {
        const QDateTime &time = this->*key.time;
        // Invalid times are left out; valid ones are written in UTC, e.g. "2026-12-13T09:12:00Z".
        if (time.isValid())
            bytes += QByteArray(key.key) + ' ' + time.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
    }
    // Numbers are always written, 0 included.
    for (const NumberKey &key : numberKeys)
        bytes += QByteArray(key.key) + ' ' + QByteArray::number(this->*key.number) + '\n';
    for (const OutcomeWord &word : outcomeWords) {
        if (word.outcome == outcome)
            bytes += "outcome " + word.word.toByteArray() + '\n';
    }
    for (const TextKey &key : textKeys) {
        const QByteArray text = oneLine(this->*key.text);
        if (!text.isEmpty())
            bytes += QByteArray(key.key) + ' ' + text + '\n';
    }
    // A set optional is written even when it is 0: "interval 0" means one pass, then the end.
    if (waiting)
        bytes += "waiting " + QByteArray::number(*waiting) + '\n';
    if (intervalSeconds)
        bytes += "interval " + QByteArray::number(*intervalSeconds) + '\n';
    return bytes;
}

std::optional<EngineStatus> EngineStatus::parse(QByteArrayView bytes)
{
    // The writer ends every line, the last one too: a file without its last LF is torn.
    if (!bytes.startsWith(formatLine) || !bytes.endsWith('\n'))
        return std::nullopt;
    EngineStatus status;
    const QList<QByteArray> lines = bytes.toByteArray().split('\n');
    // Starting at 1 skips the format line, and stopping before the last piece skips the empty one
    // after the final LF: "a\nb\n" splits into "a", "b", "" and reads only "b".
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype blank = line.indexOf(' ');
        // A line without a blank, an empty line or an empty key rejects the whole file.
        if (blank <= 0)
            return std::nullopt;
        const QByteArrayView key = QByteArrayView(line).first(blank);
        // The value keeps any further blanks, as a failure text has.
        const QByteArray value = line.mid(blank + 1);
        bool known = false;
        bool valid = true;
        if (key == "pid") {
            status.pid = value.toLongLong(&valid);
            known = true;
        } else if (key == "outcome") {
            // An outcome of a later engine's own is not known here.
            status.outcome = Outcome::Unknown;
            for (const OutcomeWord &word : outcomeWords) {
                if (value == word.word)
                    status.outcome = word.outcome;
            }
        } else if (key == "waiting") {
            status.waiting = value.toLongLong(&valid);
            known = true;
        } else if (key == "interval") {
            status.intervalSeconds = value.toDouble(&valid);
            known = true;
        }
        for (const TimeKey &timeKey : timeKeys) {
            if (key == timeKey.key) {
                status.*timeKey.time = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
                // A time that does not parse makes the file bad.
                valid = (status.*timeKey.time).isValid();
                known = true;
            }
        }
        for (const NumberKey &numberKey : numberKeys) {
            if (key == numberKey.key) {
                status.*numberKey.number = value.toLongLong(&valid);
                known = true;
            }
        }
        for (const TextKey &textKey : textKeys) {
            // A text is taken as it stands and is never invalid.
            if (key == textKey.key)
                status.*textKey.text = QString::fromUtf8(value);
        }
        // A key of a later engine is passed over; a value that cannot be read is a bad file.
        if (known && !valid)
            return std::nullopt;
    }
    // Only the pid and running-since are required; every other key may be absent.
    if (status.pid <= 0 || !status.runningSince.isValid())
        return std::nullopt;
    return status;
}
