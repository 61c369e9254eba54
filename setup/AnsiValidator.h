#pragma once

#include <QValidator>

// Keeps a text field to the characters that the system's Windows-1252 text can hold: an edit
// that would bring in any other character is refused with a beep, so that nothing typed is
// later dropped or replaced.
class AnsiValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
};
