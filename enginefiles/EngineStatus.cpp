#include "enginefiles/EngineStatus.h"

#include <QList>

namespace {

constexpr QByteArrayView formatLine = "vorpa-filter-status 1";

struct TimeKey {
    const char *key;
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
// clang-format on

} // namespace

QByteArray EngineStatus::toBytes() const
{
    QByteArray bytes = formatLine.toByteArray() + '\n';
    bytes += "pid " + QByteArray::number(pid) + '\n';
    for (const TimeKey &key : timeKeys) {
        const QDateTime &time = this->*key.time;
        if (time.isValid())
            bytes += QByteArray(key.key) + ' ' + time.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
    }
    for (const NumberKey &key : numberKeys)
        bytes += QByteArray(key.key) + ' ' + QByteArray::number(this->*key.number) + '\n';
    return bytes;
}

std::optional<EngineStatus> EngineStatus::parse(QByteArrayView bytes)
{
    // The writer ends every line, the last one too: a file without its last LF is torn.
    if (!bytes.startsWith(formatLine) || !bytes.endsWith('\n'))
        return std::nullopt;
    EngineStatus status;
    const QList<QByteArray> lines = bytes.toByteArray().split('\n');
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype blank = line.indexOf(' ');
        if (blank <= 0)
            return std::nullopt;
        const QByteArrayView key = QByteArrayView(line).first(blank);
        const QByteArray value = line.mid(blank + 1);
        bool known = false;
        bool valid = true;
        if (key == "pid") {
            status.pid = value.toLongLong(&valid);
            known = true;
        }
        for (const TimeKey &timeKey : timeKeys) {
            if (key == timeKey.key) {
                status.*timeKey.time = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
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
        // A key of a later engine is passed over; a value that cannot be read is a bad file.
        if (known && !valid)
            return std::nullopt;
    }
    if (status.pid <= 0 || !status.runningSince.isValid())
        return std::nullopt;
    return status;
}
