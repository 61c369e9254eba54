/*
 * Keeps overlong config.txt values aside, one per line edit. Keeping a value swaps the field's
 * placeholder for a note and queues a notice for the user. The field's next textChanged forgets
 * the value and restores the placeholder. Each kept entry holds the connection that forgets it,
 * and the destructor and forget both disconnect it.
 */
#include "setup/OverlongValues.h"

#include <QLineEdit>

#include <utility>

OverlongValues::~OverlongValues()
{
    // The lambdas capture this, so they are disconnected before the object goes while the fields
    // may live on.
    for (auto &[field, kept] : m_kept)
        QObject::disconnect(kept.change);
}

bool OverlongValues::fits(const QLineEdit *field, const QString &text)
{
    return text.size() <= field->maxLength();
}

void OverlongValues::keep(QLineEdit *field, const char *key, std::string value)
{
    // Keeping a field again first restores its own placeholder, so the placeholder saved below is
    // never the note.
    forget(field);
    const std::string length = std::to_string(value.size());
    Kept kept{std::move(value), field->placeholderText(), {}};
    field->setPlaceholderText(
        QStringLiteral("%1 characters from config.txt, kept until changed").arg(QString::fromStdString(length)));
    // Any change of the text, typed, chosen or stepped, is the user's new value.
    kept.change = QObject::connect(field, &QLineEdit::textChanged, field, [this, field] { forget(field); });
    m_kept.emplace(field, std::move(kept));
    // Every call to keep adds a notice, also when it keeps the same field a second time.
    m_notices.push_back(std::string("The setting ") + key + " in config.txt is " + length
                        + " characters long, more than its field can show; it is kept whole until the "
                          "field is changed");
}

const std::string *OverlongValues::value(const QLineEdit *field) const
{
    const auto it = m_kept.find(field);
    return it == m_kept.end() ? nullptr : &it->second.value;
}

void OverlongValues::forget(QLineEdit *field)
{
    const auto it = m_kept.find(field);
    if (it == m_kept.end())
        return;
    QObject::disconnect(it->second.change);
    field->setPlaceholderText(it->second.placeholder);
    m_kept.erase(it);
}

std::vector<std::string> OverlongValues::takeNotices()
{
    return std::exchange(m_notices, {});
}
