#include "engine/match/TermMatcher.h"

TermMatcher::TermMatcher(const QStringList &terms, LetterCase letterCase)
    : m_terms(terms)
    , m_case(letterCase == LetterCase::Sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive)
{
}

std::optional<qsizetype> TermMatcher::findTerm(QStringView text, const std::function<bool(qsizetype)> &accept) const
{
    for (qsizetype index = 0; index < m_terms.size(); ++index) {
        if (!m_terms[index].isEmpty() && text.contains(m_terms[index], m_case) && accept(index))
            return index;
    }
    return std::nullopt;
}
