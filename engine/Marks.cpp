/*
 * Reads and rewrites a newsrc file as a list of lines, each kept with its raw text so that
 * untouched lines go back byte for byte. load() splits the file on LF and maps each group's first
 * line to its index in m_lines. It reads that line's highest article number as the group's mark,
 * and it collects the lines that name no group or whose ranges cannot be read. setMark() moves a
 * mark, or appends a new line, and flags the line changed. save() then rebuilds the whole file
 * from the lines in order, writing only changed lines anew. m_lineOfGroup holds indexes into
 * m_lines, so lines are only cleared or appended, never removed one at a time.
 */
#include "engine/Marks.h"

#include "durable/DurableFile.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>

namespace {

// The highest article number of a newsrc range list such as "1-100,105,110-120"; nothing when
// the list is no such list.
std::optional<long long> highestArticle(QByteArrayView ranges)
{
    // Example: "1-100,105,110-120" gives the ends 1, 100, 105, 110 and 120, so the result is 120.
    // A list made only of commas or blanks skips every piece and gives nothing.
    std::optional<long long> highest;
    for (const QByteArrayView range : QByteArray(ranges.toByteArray()).split(',')) {
        const QByteArrayView trimmed = range.trimmed();
        if (trimmed.isEmpty())
            continue;
        const qsizetype dash = trimmed.indexOf('-');
        // Without a dash, both ends are the whole piece, so "105" counts once. "5-" leaves an
        // empty end, which fails to parse and rejects the whole list.
        for (const QByteArrayView end : {dash < 0 ? trimmed : trimmed.first(dash).trimmed(),
                                         dash < 0 ? trimmed : trimmed.sliced(dash + 1).trimmed()}) {
            bool number = false;
            const long long value = end.toLongLong(&number);
            // One bad or negative end rejects the whole list, rather than taking a mark from the
            // rest of it.
            if (!number || value < 0)
                return std::nullopt;
            highest = std::max(highest.value_or(0), value);
        }
    }
    return highest;
}

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

bool Marks::load()
{
    // Clearing first lets load() be called again without stale indexes. A missing file then leaves
    // no lines, so save() writes only the groups set afterwards.
    m_lines.clear();
    m_lineOfGroup.clear();
    m_unreadable.clear();
    QFile file(QString::fromLatin1(fileName));
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> texts = file.readAll().split('\n');
    // Splitting "a\nb\n" gives "a", "b" and "". Dropping that last empty piece stops save(), which
    // ends every line with LF, from adding a blank line.
    if (!texts.isEmpty() && texts.last().isEmpty())
        texts.removeLast(); // the end of the last line
    m_lines.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        Line line;
        line.text = texts[i];
        // Only the parsed view is trimmed; text keeps its blanks or CR, so an untouched line is
        // written back exactly.
        const QByteArrayView content = QByteArrayView(line.text).trimmed();
        // Blank lines keep their place but belong to no group, and they are not reported as
        // unreadable.
        if (content.isEmpty()) {
            m_lines += line;
            continue;
        }
        const qsizetype separator = std::find_if(content.cbegin(), content.cend(),
                                                 [](char c) { return c == ':' || c == '!'; })
                                    - content.cbegin();
        // A separator at position 0, or no separator at all (separator equals size), gives no
        // group. "comp.lang.c : 1-5" gives "comp.lang.c".
        const QByteArray group = separator > 0 && separator < content.size()
                                     ? content.first(separator).trimmed().toByteArray()
                                     : QByteArray();
        const bool named = !group.isEmpty() && std::none_of(group.cbegin(), group.cend(), isBlankByte);
        // A later line for a group already indexed is kept as text only: it is neither indexed nor
        // reported.
        if (named && !m_lineOfGroup.contains(group)) {
            line.group = group;
            line.separator = content[separator];
            const QByteArrayView ranges = content.sliced(separator + 1).trimmed();
            // Empty ranges ("group:" alone) leave the mark empty and the line readable.
            if (!ranges.isEmpty()) {
                line.mark = highestArticle(ranges);
                line.unreadable = !line.mark;
            }
            // An unreadable group is still indexed, so setMark() finds it and adds no second line.
            m_lineOfGroup.insert(group, m_lines.size());
        } else if (!named) {
            line.unreadable = true;
        }
        if (line.unreadable)
            m_unreadable += UnreadableLine{int(i + 1), line.text};
        m_lines += line;
    }
    return true;
}

bool Marks::save(QString *failure) const
{
    // The whole file in one buffer of its final size, each line appended in place: a save at
    // 10,000 groups costs its one write and sync, not an allocation per line.
    constexpr qsizetype largestMarkBytes = sizeof "1-" + std::numeric_limits<long long>::digits10 + 1;
    qsizetype size = 0;
    for (const Line &line : m_lines)
        size += (line.changed ? line.group.size() + 2 + largestMarkBytes : line.text.size()) + 1;
    QByteArray content;
    content.reserve(size);
    for (const Line &line : m_lines) {
        if (!line.changed) {
            content.append(line.text);
        } else {
            content.append(line.group).append(line.separator).append(' ');
            // A mark that is empty or not positive writes "group: " with no range; a mark of 12345
            // writes "group: 1-12345".
            if (const long long mark = line.mark.value_or(0); mark > 0) {
                // Its digits10 + 2 = 20 bytes hold the 19 digits of any positive long long, so
                // to_chars has room.
                char digits[std::numeric_limits<long long>::digits10 + 2];
                const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), mark);
                content.append("1-").append(digits, end.ptr - std::begin(digits));
            }
        }
        content.append('\n');
    }
    // A reason comes back only on failure; it is passed on when the caller asked for it.
    const std::optional<QString> fault = replaceFile(QString::fromLatin1(fileName), content);
    if (fault && failure)
        *failure = *fault;
    return !fault;
}

std::optional<long long> Marks::mark(const std::string &group) const
{
    // The lookup matches the exact bytes of the name as it was indexed, after trimming.
    const auto line = m_lineOfGroup.constFind(QByteArray::fromStdString(group));
    if (line == m_lineOfGroup.cend())
        return std::nullopt;
    return m_lines[*line].mark;
}

bool Marks::isUnreadable(const std::string &group) const
{
    const auto line = m_lineOfGroup.constFind(QByteArray::fromStdString(group));
    return line != m_lineOfGroup.cend() && m_lines[*line].unreadable;
}

void Marks::setMark(const std::string &group, long long lastArticle)
{
    const QByteArray name = QByteArray::fromStdString(group);
    const auto found = m_lineOfGroup.constFind(name);
    if (found == m_lineOfGroup.cend()) {
        m_lineOfGroup.insert(name, m_lines.size());
        // A new group goes at the end with ':' and empty text; changed makes save() write it from
        // its fields.
        m_lines += Line{name, {}, ':', lastArticle, false, true};
        return;
    }
    Line &line = m_lines[*found];
    if (line.unreadable)
        return; // kept as it is; the pass does not scan such a group
    line.mark = lastArticle;
    line.changed = true;
}
