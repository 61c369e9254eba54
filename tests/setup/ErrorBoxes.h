#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Watches for the window's modal error boxes while it lives: reads each one as it appears and
// closes it with its OK button, so that a test goes on (and ends) whatever the window shows. A
// question box (with Yes and No) is left open for the test to answer.
class ErrorBoxes : public QObject {
public:
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool setupWindowShown = false; // whether the setup window was on the screen
    };

    ErrorBoxes();

    const QList<Box> &boxes() const { return m_boxes; }
    // The texts of the boxes seen so far, in order; forgets them.
    QStringList takeTexts();

private:
    void closeOpenBox();

    QTimer m_timer;
    QList<Box> m_boxes;
};
