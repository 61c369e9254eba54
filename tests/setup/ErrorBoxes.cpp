/*
 * Polls every 10 ms for a visible modal message box that is not a Yes/No question. It records the
 * box's caption, text, icon and buttons, and whether a visible "Form1" window was up, then
 * dismisses it. takeTexts hands the collected texts to the test and empties the record.
 */
#include "tests/setup/ErrorBoxes.h"

#include <QAbstractButton>
#include <QApplication>

ErrorBoxes::ErrorBoxes()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ErrorBoxes::closeOpenBox);
    m_timer.start();
}

QStringList ErrorBoxes::takeTexts()
{
    QStringList texts;
    for (const Box &box : std::as_const(m_boxes))
        texts.append(box.text);
    m_boxes.clear();
    return texts;
}

void ErrorBoxes::closeOpenBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // A question (Yes or No) is left to the test that answers it.
    if (!box || !box->isVisible() || box->button(QMessageBox::Yes))
        return;
    bool setupWindowShown = false;
    for (const QWidget *window : QApplication::topLevelWidgets())
        setupWindowShown = setupWindowShown || (window->objectName() == QLatin1String("Form1") && window->isVisible());
    m_boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(), setupWindowShown});
    // OK is clicked when the box has one, so the box's accept path runs; a box without OK is
    // closed through reject.
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}
