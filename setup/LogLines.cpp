#include "setup/LogLines.h"

#include <algorithm>

void LogLines::setText(QString text)
{
    beginResetModel();
    m_text = std::move(text);
    m_starts.clear();
    m_starts.reserve(size_t(m_text.count(QLatin1Char('\n'))) + 1);
    m_longestRow = 0;
    const auto addRow = [this](qsizetype start, qsizetype end) {
        m_starts.push_back(quint32(start));
        m_longestRow = std::max(m_longestRow, end - start);
    };
    // One pass over the characters: a log may hold millions of lines.
    const QChar *chars = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype rowStart = 0;
    for (qsizetype pos = 0; pos < size; ++pos) {
        if (chars[pos] == QLatin1Char('\n')) {
            addRow(rowStart, pos);
            rowStart = pos + 1;
        } else if (pos - rowStart == maxRowLength) {
            addRow(rowStart, pos);
            rowStart = pos;
        }
    }
    if (rowStart < size)
        addRow(rowStart, size);
    endResetModel();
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
    qsizetype end = size_t(row) + 1 < m_starts.size() ? qsizetype(m_starts[size_t(row) + 1]) : m_text.size();
    if (end > start && m_text[end - 1] == QLatin1Char('\n'))
        --end;
    return m_text.mid(start, end - start);
}
