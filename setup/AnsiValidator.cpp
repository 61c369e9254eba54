/*
 * Refuses with a beep any edit whose text toAnsi cannot convert, and accepts every other text
 * whole.
 */
#include "setup/AnsiValidator.h"

#include "config/AnsiText.h"

#include <QApplication>

QValidator::State AnsiValidator::validate(QString &input, int &) const
{
    if (!toAnsi(input)) {
        QApplication::beep();
        return Invalid;
    }
    return Acceptable;
}
