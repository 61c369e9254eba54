#pragma once

#include "setup/LogLines.h"

#include <QListView>

// The log view: a text shown line by line, one row a line (a line longer than
// LogLines::maxRowLength characters goes on over several rows), in a fixed-pitch font, without
// wrapping. Rows can be selected and copied (Ctrl+C), not edited. Only the rows in sight are
// laid out and drawn, so a log of a few million lines, or of one line of megabytes, opens at
// once; a text box lays out and wraps every line before it shows any.
class LogView : public QListView {
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);

    // Shows text, whose lines end with "\n".
    void setText(QString text);
    void clear();

    // The rows shown, in order.
    QStringList rows() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void copySelectedRows() const;

    LogLines m_lines;
};
