/*
 * Builds one case-folded copy of all group names and descriptions, with the offset where each
 * group's text begins, and keeps the rows that the current search's words all appear in. setSearch
 * folds the new search into words; when it only narrows the last search it filters the current
 * rows, otherwise searchAll scans the whole copy for the first word and narrows by the rest.
 * rows() then gives the matching groups in ascending order.
 */
#include "setup/GroupFilter.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// Case folding as the search's: ASCII at once, anything else through QString::toCaseFolded.
void appendFolded(QByteArray &out, const QByteArray &text)
{
    // ASCII text is lowered byte by byte, as "Comp.Lang" to "comp.lang"; text with any other byte
    // is decoded as UTF-8 and folded whole.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii) {
        out += QString::fromUtf8(text).toCaseFolded().toUtf8();
        return;
    }
    for (const char c : text)
        out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The first place the word starts within [from, end), or null; words are never empty, since
// words() skips empty parts.
const char *find(const char *from, const char *end, QByteArrayView word)
{
    return static_cast<const char *>(::memmem(from, size_t(end - from), word.data(), size_t(word.size())));
}

} // namespace

QList<QByteArray> GroupFilter::words(const QString &search)
{
    QList<QByteArray> words;
    // simplified() turns any run of whitespace, tabs and line feeds included, into one blank, so
    // no word can hold the TAB or LF that separate the folded texts.
    for (const QString &word : search.simplified().toCaseFolded().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words += word.toUtf8();
    return words;
}

GroupFilter::GroupFilter(const std::vector<ServerGroup> &groups)
{
    // Two bytes per group for the TAB and LF; folding non-ASCII text can change its length, so the
    // reservation is an estimate.
    qsizetype bytes = 0;
    for (const ServerGroup &group : groups)
        bytes += group.name.size() + group.description.size() + 2;
    m_folded.reserve(bytes);
    m_starts.reserve(groups.size() + 1);
    for (const ServerGroup &group : groups) {
        m_starts.push_back(m_folded.size());
        appendFolded(m_folded, group.name);
        m_folded += '\t';
        appendFolded(m_folded, group.description);
        m_folded += '\n';
    }
    m_starts.push_back(m_folded.size());
    // With no search every group is a row, in order.
    m_rows.resize(groups.size());
    std::iota(m_rows.begin(), m_rows.end(), 0);
}

bool GroupFilter::holds(int group, QByteArrayView word) const
{
    const char *text = m_folded.constData();
    // The range ends at the next group's start, and a word holds no TAB or LF, so a match never
    // spans two groups.
    return find(text + m_starts[size_t(group)], text + m_starts[size_t(group) + 1], word) != nullptr;
}

void GroupFilter::setSearch(const QString &search)
{
    const QList<QByteArray> words = GroupFilter::words(search);
    if (words == m_words)
        return;
    // Every row of the new search is a row of the last one when each former word lies within a
    // word of the new one.
    const bool narrows = std::all_of(m_words.begin(), m_words.end(), [&](const QByteArray &former) {
        return std::any_of(words.begin(), words.end(), [&](const QByteArray &word) { return word.contains(former); });
    });
    m_words = words;
    if (narrows)
        narrow(words);
    else
        searchAll(words);
}

void GroupFilter::narrow(const QList<QByteArray> &words)
{
    const auto lacksAWord = [&](int group) {
        return std::any_of(words.begin(), words.end(), [&](const QByteArray &word) { return !holds(group, word); });
    };
    // remove_if keeps the remaining rows in ascending order.
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), lacksAWord), m_rows.end());
}

void GroupFilter::searchAll(const QList<QByteArray> &words)
{
    m_rows.clear();
    const int groups = int(m_starts.size()) - 1;
    if (words.isEmpty()) {
        m_rows.resize(size_t(groups));
        std::iota(m_rows.begin(), m_rows.end(), 0);
        return;
    }
    // The first word found anywhere names its group; the search goes on after that group.
    const char *text = m_folded.constData();
    const char *end = text + m_folded.size();
    for (const char *at = find(text, end, words.front()); at;) {
        // The first start past the hit is the next group's; with starts {0, 10, 25, 40} a hit at
        // 12 finds 25 at index 2, so group 1 is kept and the search resumes at 25, keeping each
        // group once.
        const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), at - text);
        m_rows.push_back(int(next - m_starts.begin()) - 1);
        at = find(text + *next, end, words.front());
    }
    if (words.size() > 1)
        narrow(words.mid(1));
}
