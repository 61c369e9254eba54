#pragma once

#include <QMetaObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QLineEdit;

// Setting values read from config.txt that are longer than their field can hold: a line edit
// holds at most maxLength() characters, and lays out every character it holds, so a value of
// megabytes would stall the window. Cutting such a value would lose the rest of it on the next
// save; instead it is kept whole, and saved as it was, until the user changes its field. The
// field stays empty meanwhile, and its placeholder says what it keeps.
class OverlongValues {
public:
    OverlongValues() = default;
    OverlongValues(const OverlongValues &) = delete;
    OverlongValues &operator=(const OverlongValues &) = delete;
    ~OverlongValues();

    static bool fits(const QLineEdit *field, const QString &text);

    // Keeps value (the setting key's value, too long for field) until the field's text changes.
    // The field should be empty.
    void keep(QLineEdit *field, const char *key, std::string value);
    // The value kept for field, if any.
    const std::string *value(const QLineEdit *field) const;
    void forget(QLineEdit *field);

    // What the user must be told about the values kept since the last call, one message each.
    std::vector<std::string> takeNotices();

private:
    struct Kept {
        std::string value;
        QString placeholder; // the field's own, shown again when the value is forgotten
        QMetaObject::Connection change;
    };
    std::map<const QLineEdit *, Kept> m_kept;
    std::vector<std::string> m_notices;
};
