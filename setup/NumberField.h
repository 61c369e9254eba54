#pragma once

#include <QAbstractSpinBox>

// A text field with up and down buttons. The buttons and the Up and Down keys add or subtract
// 1, without bounds; typing takes digits, "+", "-" and the decimal point and refuses anything
// else with a beep. The text is kept exactly as held: it is the value. (text() is what the field
// displays, with control characters as blanks; textField()->text() is the value.)
class NumberField : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit NumberField(QWidget *parent = nullptr);

    void setText(const QString &text);
    // The line edit that holds the text.
    QLineEdit *textField() const { return lineEdit(); }

    // Room for a number of several digits beside the buttons, however wide the style draws
    // them (Adwaita's take some 100 pixels), and never less than the field's own least width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    QString decimalPoint() const;

    // The text as it stood before the edit being validated
    mutable QString m_acceptedText;
};
