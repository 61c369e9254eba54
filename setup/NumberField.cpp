#include "setup/NumberField.h"

#include "config/AnsiText.h"
#include "setup/NumberText.h"

#include <QApplication>
#include <QLineEdit>

NumberField::NumberField(QWidget *parent)
    : QAbstractSpinBox(parent)
{
}

void NumberField::setText(const QString &text)
{
    m_acceptedText = text;
    lineEdit()->setText(text);
}

void NumberField::stepBy(int steps)
{
    setText(steppedNumber(lineEdit()->text(), steps, decimalPoint()));
}

QAbstractSpinBox::StepEnabled NumberField::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State NumberField::validate(QString &input, int &) const
{
    if (!isNumberEdit(m_acceptedText, input, decimalPoint()) || !toAnsi(input)) {
        QApplication::beep();
        return QValidator::Invalid;
    }
    m_acceptedText = input;
    return QValidator::Acceptable;
}

QString NumberField::decimalPoint() const
{
    return locale().decimalPoint();
}
