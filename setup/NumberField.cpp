#include "setup/NumberField.h"

#include "config/AnsiText.h"
#include "setup/NumberText.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace {

// Beside the text, room for the blinking cursor, as Qt's own spin boxes keep.
constexpr int cursorRoomPixels = 2;
// The field is never narrower than this, also where the style's buttons are narrow.
constexpr int leastWidthPixels = 80;

} // namespace

NumberField::NumberField(QWidget *parent)
    : QAbstractSpinBox(parent)
{
}

void NumberField::setText(const QString &text)
{
    m_acceptedText = text;
    lineEdit()->setText(text);
}

QSize NumberField::sizeHint() const
{
    // QAbstractSpinBox sizes its text from a minimum and a maximum, which this field has not.
    const QString widestNumber = QStringLiteral("000000");
    ensurePolished();
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize text(fontMetrics().horizontalAdvance(widestNumber) + cursorRoomPixels, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, this).expandedTo(QSize(leastWidthPixels, 0));
}

QSize NumberField::minimumSizeHint() const
{
    return sizeHint();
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
