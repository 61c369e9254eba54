#include "setup/LogLines.h"

#include <algorithm>

void LogLines::setText(QString text)
{
    beginResetModel();
    m_text = std::move(text);
    m_starts.clear();
    m_longestRow = 0;
    const qsizetype size = m_text.size();
    for (qsizetype pos = 0; pos < size;) {
        qsizetype lineEnd = m_text.indexOf(QLatin1Char('\n'), pos);
        if (lineEnd < 0)
            lineEnd = size;
        // An empty line is one empty row.
        do {
            m_starts.push_back(quint32(pos));
            const qsizetype rowEnd = std::min(pos + maxRowLength, lineEnd);
            m_longestRow = std::max(m_longestRow, rowEnd - pos);
            pos = rowEnd;
        } while (pos < lineEnd);
        pos = lineEnd + 1;
    }
    endResetModel();
}

int LogLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_starts.size());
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
