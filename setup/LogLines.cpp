/*
 * Keeps the text whole, with an index of where each row starts. setText rebuilds the index inside
 * a model reset. appendText re-scans only from the start of the last, unfinished line, so views
 * receive exact row removals and insertions. A row's text is cut out only when asked for.
 */
#include "setup/LogLines.h"

#include <algorithm>

void LogLines::setText(QString text)
{
    beginResetModel();
    m_text = std::move(text);
    m_starts.clear();
    // There is one row per line break plus a possible last line; lines split for length grow the
    // vector beyond this.
    m_starts.reserve(size_t(m_text.count(QLatin1Char('\n'))) + 1);
    m_longestRow = 0;
    addRows(0, m_starts);
    endResetModel();
}

void LogLines::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    // The line the text so far ends in, if it has no line break yet, is laid out again with
    // what follows it.
    const qsizetype lineStart = m_text.lastIndexOf(QLatin1Char('\n')) + 1;
    // Rows starting before lineStart belong to lines already ended by a break and are kept. For
    // "ab\ncd" the starts are {0,3} and lineStart is 3, so keptRows is 1. The row "cd" is removed,
    // and appending "e\n" re-scans from 3, giving the row "cde".
    const auto firstOpen = std::lower_bound(m_starts.begin(), m_starts.end(), quint32(lineStart));
    const int keptRows = int(firstOpen - m_starts.begin());
    if (keptRows < int(m_starts.size())) {
        beginRemoveRows({}, keptRows, int(m_starts.size()) - 1);
        m_starts.erase(firstOpen, m_starts.end());
        endRemoveRows();
    }
    m_text += text;
    std::vector<quint32> added;
    addRows(lineStart, added);
    if (added.empty())
        return;
    beginInsertRows({}, keptRows, keptRows + int(added.size()) - 1);
    m_starts.insert(m_starts.end(), added.begin(), added.end());
    endInsertRows();
}

void LogLines::addRows(qsizetype start, std::vector<quint32> &starts)
{
    const auto addRow = [this, &starts](qsizetype rowStart, qsizetype end) {
        starts.push_back(quint32(rowStart));
        m_longestRow = std::max(m_longestRow, end - rowStart);
    };
    // One pass over the characters: a log may hold millions of lines.
    const QChar *chars = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype rowStart = start;
    // When a row reaches maxRowLength characters without a break, the next row starts at pos
    // itself, since no break character is consumed. A 2500-character line gives rows of 1024, 1024
    // and 452.
    for (qsizetype pos = start; pos < size; ++pos) {
        if (chars[pos] == QLatin1Char('\n')) {
            addRow(rowStart, pos);
            rowStart = pos + 1;
        } else if (pos - rowStart == maxRowLength) {
            addRow(rowStart, pos);
            rowStart = pos;
        }
    }
    // Text after the last break forms a row, so a text ending in "\n" adds no empty row.
    if (rowStart < size)
        addRow(rowStart, size);
}

int LogLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_starts.size());
}

QModelIndex LogLines::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || size_t(row) >= m_starts.size() || column != 0 || parent.isValid())
        return {};
    return createIndex(row, column);
}

QVariant LogLines::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return row(index.row());
}

QString LogLines::row(int row) const
{
    const qsizetype start = m_starts[size_t(row)];
    // The next row's start is this row's end. The break before it is dropped only when one stands
    // there; a row split for length keeps its last character.
    qsizetype end = size_t(row) + 1 < m_starts.size() ? qsizetype(m_starts[size_t(row) + 1]) : m_text.size();
    if (end > start && m_text[end - 1] == QLatin1Char('\n'))
        --end;
    return m_text.mid(start, end - start);
}
