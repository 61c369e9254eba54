#pragma once

#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

enum class LetterCase { Sensitive, Insensitive };

// Finds which of many literal terms occur in a text, with or without letter case.
class TermMatcher {
public:
    TermMatcher(const QStringList &terms, LetterCase letterCase);

    // Offers each term index found in text to accept() until accept returns true; returns that
    // index, or std::nullopt when no accepted term occurs.
    std::optional<qsizetype> findTerm(QStringView text, const std::function<bool(qsizetype)> &accept) const;

private:
    QStringList m_terms;
    Qt::CaseSensitivity m_case = Qt::CaseSensitive;
};
