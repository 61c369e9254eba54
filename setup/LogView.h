#pragma once

#include "setup/LogLines.h"

#include <QListView>

class QTimer;

// The log view: a text shown line by line, one row a line (a line longer than
// LogLines::maxRowLength characters goes on over several rows), in a fixed-pitch font, without
// wrapping. Rows can be selected and copied (Ctrl+C), not edited. Only the rows in sight are
// laid out and drawn, so a log of a few million lines, or of one line of megabytes, opens at
// once; a text box lays out and wraps every line before it shows any.
//
// Opened on the engine's log, it follows the file as the engine writes it: the lines added
// appear at the end, whole, and the view stays at the end unless the user scrolled away from
// it, whose place is then kept.
class LogView : public QListView {
    Q_OBJECT
public:
    // How often the log is looked at for new lines while it is followed.
    static constexpr int followIntervalMs = 500;

    explicit LogView(QWidget *parent = nullptr);

    // Shows text, whose lines end with "\n".
    void setText(QString text);
    void clear();

    // Shows the engine's log from its end and follows it; throws LogFile::Error, with the view
    // left as it was, when the log cannot be shown.
    void openLog();
    // Stops following the log.
    void closeLog();

    // The rows shown, in order.
    QStringList rows() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void copySelectedRows() const;
    // Adds what the engine wrote since the last look.
    void readAppended();

    LogLines m_lines;
    // The log followed: where the next read begins, and the clock of the looks
    QTimer *const m_follow;
    qint64 m_logEnd = 0;
};
