#include "setup/LogView.h"

#include "setup/LogFile.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Every row is as wide as the longest one, so that the horizontal scroll bar reaches the end of
// each; the view asks once, for the first row, as its rows are all of one size.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const LogLines &lines, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_lines(lines)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // In a fixed-pitch font every character is as wide as "x".
        const int textWidth = option.fontMetrics.horizontalAdvance(QString(m_lines.longestRow(), QLatin1Char('x')));
        size.setWidth(std::max(size.width(), textWidth + 2 * option.fontMetrics.averageCharWidth()));
        return size;
    }

private:
    const LogLines &m_lines;
};

} // namespace

LogView::LogView(QWidget *parent)
    : QListView(parent)
    , m_follow(new QTimer(this))
{
    m_follow->setInterval(followIntervalMs);
    m_follow->callOnTimeout(this, &LogView::readAppended);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideNone);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new RowDelegate(m_lines, this));
    setModel(&m_lines);
}

void LogView::setText(QString text)
{
    m_lines.setText(std::move(text));
}

void LogView::clear()
{
    closeLog();
    m_lines.setText(QString());
}

void LogView::openLog()
{
    m_lines.setText(LogFile::readText(&m_logEnd));
    scrollToBottom();
    m_follow->start();
}

void LogView::closeLog()
{
    m_follow->stop();
}

void LogView::readAppended()
{
    LogFile::Appended appended;
    try {
        appended = LogFile::readAppended(m_logEnd);
    } catch (const LogFile::Error &) {
        // The log is being replaced, or was taken away: what was shown stays, and the next
        // look tries again.
        return;
    }
    m_logEnd = appended.end;
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    if (appended.restarted)
        m_lines.setText(std::move(appended.text));
    else
        m_lines.appendText(appended.text);
    if (atEnd)
        scrollToBottom();
}

QStringList LogView::rows() const
{
    QStringList rows;
    rows.reserve(m_lines.rowCount());
    for (int row = 0; row < m_lines.rowCount(); ++row)
        rows.append(m_lines.row(row));
    return rows;
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelectedRows();
        return;
    }
    QListView::keyPressEvent(event);
}

void LogView::copySelectedRows() const
{
    // By ranges, not by index: after Ctrl+A the selection is one range of every row.
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        ranges.emplace_back(range.top(), range.bottom());
    std::sort(ranges.begin(), ranges.end());
    QString text;
    int next = 0; // the first row not yet copied
    for (const auto &[top, bottom] : ranges) {
        for (int row = std::max(top, next); row <= bottom; ++row)
            text += m_lines.row(row) + QLatin1Char('\n');
        next = std::max(next, bottom + 1);
    }
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}
