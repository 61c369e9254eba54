/*
 * Keeps in memory the last event of each Message-ID read from vorpa.journal, and appends each new
 * event as one line. open() starts over, reads every readable line through remember(), and with
 * Append compacts the file when due before opening it to append. record() cleans the fields,
 * remembers the events and writes them in one write, syncing only settled ones. Entry::order keeps
 * the file's order, which QHash and QSet lose, so compaction and pending() sort by it.
 */
#include "engine/MailJournal.h"

#include "durable/DurableFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// clang-format off
constexpr struct { MailJournal::State state; const char *word; } stateWords[] = {
    {MailJournal::State::Pending, "pending"},
    {MailJournal::State::Mailed,  "mailed"},
    {MailJournal::State::Noticed, "noticed"},
    {MailJournal::State::Refused, "refused"},
    {MailJournal::State::Gone,    "gone"},
};
// clang-format on

const char *wordOf(MailJournal::State state)
{
    for (const auto &row : stateWords) {
        if (row.state == state)
            return row.word;
    }
    return "pending";
}

// An unknown word gives nothing, and open() then passes over its line.
std::optional<MailJournal::State> stateOf(QByteArrayView word)
{
    for (const auto &row : stateWords) {
        if (word == row.word)
            return row.state;
    }
    return std::nullopt;
}

// A field of a journal line holds no blank and no control character.
QByteArray field(QByteArrayView text)
{
    QByteArray bytes = text.toByteArray();
    for (char &c : bytes) {
        // Bytes above 0x7f are kept; a blank inside a field would shift the fields open() splits
        // on, so "<a b@x>" is stored as "<a_b@x>".
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            c = '_';
    }
    return bytes;
}

QByteArray oneLine(QByteArrayView text)
{
    // The detail is the rest of its line, so its blanks stay, but it is cut to 200 bytes and a
    // newline in it becomes a blank rather than a new line.
    QByteArray bytes = text.first(std::min<qsizetype>(text.size(), 200)).toByteArray();
    for (char &c : bytes) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f)
            c = ' ';
    }
    return bytes;
}

QString systemError(const QString &what)
{
    // Reads errno, so it must be called before anything else can change it.
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// It begins with '#', which open() passes over.
constexpr const char *heading =
    "# vorpa-filter: what became of each matching article: time, "
    "pending/mailed/noticed/refused/gone, group, number, Message-ID, the server's refusal\n";

QByteArray timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate).toLatin1();
}

// An event as its line in the file: time, state, group, number, Message-ID and the detail.
QByteArray journalLine(const QDateTime &time, MailJournal::State state, const MailJournal::Match &match)
{
    // The order open() splits back: time, state, group, number, Message-ID, then the detail as
    // everything after the fifth field.
    QByteArray line = timeText(time) + ' ' + wordOf(state) + ' ' + match.group + ' ' + QByteArray::number(match.number)
                      + ' ' + match.messageId;
    if (!match.detail.isEmpty())
        line += ' ' + match.detail;
    return line + '\n';
}

} // namespace

MailJournal::MailJournal()
    : MailJournal(Retention{})
{
}

MailJournal::MailJournal(Retention retention)
    : m_retention(retention)
{
}

MailJournal::~MailJournal()
{
    // Pending lines are written without fdatasync, so they reach the disk here.
    if (m_fd >= 0) {
        ::fdatasync(m_fd);
        ::close(m_fd);
    }
}

void MailJournal::remember(Entry entry)
{
    // Each event gets a higher order than every one before it, so a later event of a Message-ID
    // sorts after the earlier.
    entry.order = m_nextOrder++;
    const QByteArray key = entry.match.messageId;
    // A pending after a pending keeps the first time: pending at 10:00 and again at 10:05 stays
    // 10:00.
    if (entry.state == State::Pending && m_pendingIds.contains(key))
        entry.time = std::min(entry.time, m_entries.value(key).time);
    if (entry.state == State::Pending)
        m_pendingIds.insert(key);
    else
        m_pendingIds.remove(key);
    // Replaces the Message-ID's earlier entry: the last event counts.
    m_entries.emplace(key, std::move(entry));
}

std::optional<QString> MailJournal::open(Access access)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_entries.clear();
    m_pendingIds.clear();
    m_nextOrder = 0;
    m_needsLineEnd = false;
    const QString name = QString::fromLatin1(fileName);
    QFile file(name);
    qsizetype linesRead = 0;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(name, file.errorString());
        const QByteArray content = file.readAll();
        // A last line cut short gets a newline before the next append, so it stays a line of its
        // own.
        m_needsLineEnd = !content.isEmpty() && !content.endsWith('\n');
        for (const QByteArrayView line : QList<QByteArray>(content.split('\n'))) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            // Counted before parsing, so unreadable lines count among those a compaction drops.
            ++linesRead;
            const QList<QByteArray> fields = line.toByteArray().split(' ');
            if (fields.size() < 5)
                continue;
            Entry entry;
            entry.time = QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODate);
            const std::optional<State> state = stateOf(fields[1]);
            bool number = false;
            entry.match = {fields[4], fields[2], fields[3].toLongLong(&number), fields.mid(5).join(' ')};
            // A bad time, an unknown state, a number that is not one, or an empty Message-ID
            // passes the line over.
            if (!entry.time.isValid() || !state || !number || entry.match.messageId.isEmpty())
                continue;
            entry.state = *state;
            remember(std::move(entry));
        }
    }
    // ReadOnly stops here: no compaction and no file, so record() only remembers.
    m_appending = access == Access::Append;
    if (!m_appending)
        return std::nullopt;
    // Compaction replaces the file, so the descriptor is opened afterwards, on the new file.
    if (std::optional<QString> failure = compactIfDue(linesRead))
        return failure;
    return openToAppend();
}

// A new file is made with its heading and put on the disk with its name, before any record
// needs it: the first mail's line is then one fdatasync away from the disk, as every other.
std::optional<QString> MailJournal::openToAppend()
{
    const QString name = QString::fromLatin1(fileName);
    // Checked before O_CREAT makes the file, to know whether the heading is needed.
    const bool created = !QFile::exists(name);
    m_fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return systemError(QStringLiteral("cannot open %1 to write").arg(name));
    if (!created)
        return std::nullopt;
    if (!writeAll(m_fd, heading) || ::fsync(m_fd) != 0)
        return systemError(QStringLiteral("cannot write %1").arg(name));
    // Syncing the directory puts the new name on the disk, not only the file's content.
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = directory >= 0 && ::fsync(directory) == 0;
    if (directory >= 0)
        ::close(directory);
    if (!synced)
        return systemError(QStringLiteral("cannot put %1 on the disk").arg(name));
    return std::nullopt;
}

std::optional<QString> MailJournal::compactIfDue(qsizetype linesRead)
{
    std::vector<const Entry *> entries;
    entries.reserve(size_t(m_entries.size()));
    for (const Entry &entry : std::as_const(m_entries))
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const Entry *a, const Entry *b) { return a->order < b->order; });
    const QDateTime oldest = m_clock().addDays(-m_retention.days);
    // Negative when there are fewer entries than Retention::entries, which keeps them all.
    const qsizetype firstOfNewest = qsizetype(entries.size()) - m_retention.entries;
    std::vector<const Entry *> kept;
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        const Entry *entry = entries[size_t(i)];
        if (entry->state == State::Pending || entry->time >= oldest || i >= firstOfNewest)
            kept.push_back(entry);
    }
    // The lines read minus those kept: superseded events and unreadable lines.
    const qsizetype dropped = linesRead - qsizetype(kept.size());
    // Compacts only when the dropped lines are at least a tenth of the kept: with 500 kept, 49
    // dropped does nothing, 50 compacts.
    if (dropped == 0 || dropped * 10 < std::max<qsizetype>(qsizetype(kept.size()), 10))
        return std::nullopt;
    // Each kept entry is written with its kept time, so a pending match keeps the time it was
    // first recorded pending.
    QByteArray content = heading;
    for (const Entry *entry : kept)
        content += journalLine(entry->time, entry->state, entry->match);
    // On failure the entries stay as read and open() gives the failure.
    if (std::optional<QString> failure = replaceFile(QString::fromLatin1(fileName), content))
        return failure;
    m_needsLineEnd = false;
    // Every pending entry is kept, so m_pendingIds needs no change; m_nextOrder goes on counting
    // upward.
    QHash<QByteArray, Entry> keptEntries;
    for (const Entry *entry : kept)
        keptEntries.insert(entry->match.messageId, *entry);
    m_entries = std::move(keptEntries);
    return std::nullopt;
}

std::optional<MailJournal::State> MailJournal::state(QByteArrayView messageId) const
{
    // Looked up through field() as record() stores it, so an ID with a blank finds its "_" form.
    const auto entry = m_entries.constFind(field(messageId));
    if (entry == m_entries.cend())
        return std::nullopt;
    return entry->state;
}

QByteArray MailJournal::recordedGroup(QByteArrayView messageId) const
{
    const auto entry = m_entries.constFind(field(messageId));
    return entry == m_entries.cend() ? QByteArray() : entry->match.group;
}

std::optional<QDateTime> MailJournal::pendingSince(QByteArrayView messageId) const
{
    const auto entry = m_entries.constFind(field(messageId));
    if (entry == m_entries.cend() || entry->state != State::Pending)
        return std::nullopt;
    return entry->time;
}

bool MailJournal::isSettled(QByteArrayView messageId) const
{
    const std::optional<State> recorded = state(messageId);
    return recorded && *recorded != State::Pending;
}

std::vector<MailJournal::Match> MailJournal::pending(QByteArrayView group) const
{
    std::vector<const Entry *> found;
    // Only the pending IDs are visited, then sorted by order since a QSet has none.
    for (const QByteArray &id : m_pendingIds) {
        const auto entry = m_entries.constFind(id);
        if (entry != m_entries.cend() && entry->match.group == group)
            found.push_back(&*entry);
    }
    std::sort(found.begin(), found.end(), [](const Entry *a, const Entry *b) { return a->order < b->order; });
    std::vector<Match> matches;
    matches.reserve(found.size());
    for (const Entry *entry : found)
        matches.push_back(entry->match);
    return matches;
}

std::optional<QString> MailJournal::record(State state, const Match &match)
{
    return record(state, std::span(&match, 1));
}

std::optional<QString> MailJournal::record(State state, std::span<const Match> matches)
{
    QByteArray lines;
    for (const Match &match : matches) {
        if (match.messageId.isEmpty())
            continue;
        Entry entry{
            state, {field(match.messageId), field(match.group), match.number, oneLine(match.detail)}, m_clock()};
        // remember() takes a copy: the line carries the clock's time, and reading the file back
        // keeps the first pending time again through remember().
        remember(entry);
        lines += journalLine(entry.time, state, entry.match);
    }
    // ReadOnly, or every match lacked a Message-ID: nothing is written.
    if (!m_appending || lines.isEmpty())
        return std::nullopt;
    // The file is opened here when open() did not leave it open, such as after a failed
    // compaction.
    if (m_fd < 0) {
        if (std::optional<QString> failure = openToAppend())
            return failure;
    }
    if (m_needsLineEnd)
        lines.prepend('\n');
    // A pending line goes to the disk with the next settled one (or when the journal closes):
    // a pass that stops with many matches left does not wait for a disk flush per match.
    if (!writeAll(m_fd, lines) || (state != State::Pending && ::fdatasync(m_fd) != 0))
        return systemError(QStringLiteral("cannot write %1").arg(QString::fromLatin1(fileName)));
    // Only after a whole write; a failed one leaves the flag for the next record().
    m_needsLineEnd = false;
    return std::nullopt;
}
