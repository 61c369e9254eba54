/*
 * Reads one line of a term list into a Term, or into an error that names the fault and a character
 * position. readTerm takes known prefixes off the front one at a time and refuses a second
 * exclusion, header or form. It then drops one backslash that shields a prefix word. For a regex:
 * term, it checks that the rest compiles under RE2. Each refusal goes through refused, which turns
 * a UTF-16 index into the position a reader would count.
 */
#include "terms/TermReader.h"

#include "terms/RegexSyntax.h"

#include <re2/re2.h>

#include <array>
#include <string>
#include <utility>

namespace {

// One prefix word and what it sets: kind says which member applies, and the others keep their
// defaults.
struct Prefix {
    QStringView word; // with its colon
    enum class Kind { Exclusion, Field, Form } kind;
    TermField field = TermField::Ticked;
    TermForm form = TermForm::Substring;
};

const std::array<Prefix, 7> prefixes{{
    {u"not:", Prefix::Kind::Exclusion},
    {u"word:", Prefix::Kind::Form, TermField::Ticked, TermForm::Word},
    {u"regex:", Prefix::Kind::Form, TermField::Ticked, TermForm::Regex},
    {u"subject:", Prefix::Kind::Field, TermField::Subject},
    {u"from:", Prefix::Kind::Field, TermField::From},
    {u"organization:", Prefix::Kind::Field, TermField::Organization},
    {u"newsgroups:", Prefix::Kind::Field, TermField::Newsgroups},
}};

// Matching is case-sensitive, so "Not:x" is plain text; nullptr when no prefix begins the text.
const Prefix *prefixAt(QStringView text)
{
    for (const Prefix &prefix : prefixes)
        if (text.startsWith(prefix.word))
            return &prefix;
    return nullptr;
}

// Positions are told as a reader counts characters: from 1, a character beyond the Basic
// Multilingual Plane counted once.
qsizetype characterPosition(QStringView line, qsizetype index)
{
    // For "a", a surrogate pair, then "b", index 3 gives 3: the low surrogate after its high one
    // is not counted. An index at the line's end gives the place after its last character.
    qsizetype position = 1;
    for (qsizetype i = 0; i < index && i < line.size(); ++i)
        if (!line[i].isLowSurrogate() || i == 0 || !line[i - 1].isHighSurrogate())
            ++position;
    return position;
}

TermReading refused(QStringView line, qsizetype index, const QString &words)
{
    return {std::nullopt, QStringLiteral("%1 at %2").arg(words).arg(characterPosition(line, index))};
}

// The parenthesis that does not pair in a regular expression: a ")" with no "(" before it, or
// the innermost "(" left open; escapes and character classes are read past.
qsizetype unpairedParenthesis(QStringView pattern)
{
    std::vector<qsizetype> open;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\') {
            // The escaped character is stepped over, so "\(" and "\)" never count.
            ++i;
        } else if (c == u'[') {
            // One less than the index after "]", so the loop's increment lands there and no
            // parenthesis inside the class counts.
            i = characterClassEnd(pattern, i) - 1;
        } else if (c == u'(') {
            open.push_back(i);
        } else if (c == u')') {
            if (open.empty())
                return i;
            open.pop_back();
        }
    }
    // Gives 0 when all pair. For "a(b(c)", the "(" at 1 is left open and 1 is returned.
    return open.empty() ? 0 : open.back();
}

QString regexFault(RE2::ErrorCode code)
{
    // Both parenthesis codes share one message because unpairedParenthesis finds the place for
    // either; any unlisted code falls to a general message.
    switch (code) {
    case RE2::ErrorBadEscape:
        return QStringLiteral("unknown escape");
    case RE2::ErrorBadCharClass:
        return QStringLiteral("unknown character class");
    case RE2::ErrorBadCharRange:
        return QStringLiteral("character range out of order");
    case RE2::ErrorMissingBracket:
        return QStringLiteral("unclosed [");
    case RE2::ErrorMissingParen:
    case RE2::ErrorUnexpectedParen:
        return QStringLiteral("unbalanced parenthesis");
    case RE2::ErrorTrailingBackslash:
        return QStringLiteral("backslash at the end");
    case RE2::ErrorRepeatArgument:
        return QStringLiteral("nothing to repeat");
    case RE2::ErrorRepeatSize:
        return QStringLiteral("repeat count out of range");
    case RE2::ErrorRepeatOp:
        return QStringLiteral("repeat of a repeat");
    case RE2::ErrorBadPerlOp:
        return QStringLiteral("unknown (? group");
    case RE2::ErrorBadUTF8:
        return QStringLiteral("broken character");
    case RE2::ErrorBadNamedCapture:
        return QStringLiteral("bad group name");
    case RE2::ErrorPatternTooLarge:
        return QStringLiteral("the expression is too large");
    default:
        return QStringLiteral("the expression cannot be read");
    }
}

// Nothing when the regular expression compiles; else what is wrong and where in the line.
std::optional<TermReading> regexRefusal(QStringView line, qsizetype patternStart)
{
    const QStringView pattern = line.sliced(patternStart);
    // RE2 works on UTF-8, so byte offsets found in this string are converted back to UTF-16
    // indexes below.
    const std::string bytes = pattern.toUtf8().toStdString();
    RE2::Options options;
    // Keeps RE2 from logging the bad pattern; the reading's error carries the fault instead.
    options.set_log_errors(false);
    const RE2 regex(bytes, options);
    if (regex.ok())
        return std::nullopt;
    qsizetype where = 0;
    // Parentheses are found by scanning, and a trailing backslash is the last character. Otherwise
    // the place is the last occurrence of the fragment RE2 names, counted in UTF-16 by decoding
    // the bytes before it. When nothing fits, the pattern's start is used.
    if (regex.error_code() == RE2::ErrorMissingParen || regex.error_code() == RE2::ErrorUnexpectedParen) {
        where = unpairedParenthesis(pattern);
    } else if (regex.error_code() == RE2::ErrorTrailingBackslash) {
        where = pattern.size() - 1;
    } else if (const std::size_t at = bytes.rfind(regex.error_arg());
               !regex.error_arg().empty() && at != std::string::npos) {
        where = QString::fromUtf8(bytes.data(), qsizetype(at)).size();
    }
    // Adding patternStart makes the position count the prefixes too: "regex:a)" gives "regex:
    // unbalanced parenthesis at 8".
    return refused(line, patternStart + where, QStringLiteral("regex: ") + regexFault(regex.error_code()));
}

} // namespace

TermReading readTerm(QStringView line)
{
    Term term;
    const Prefix *fieldPrefix = nullptr;
    const Prefix *formPrefix = nullptr;
    const Prefix *lastPrefix = nullptr;
    bool excluded = false;
    qsizetype at = 0;
    // Prefixes come in any order, as in "regex:not:subject:x"; the loop stops where no prefix
    // begins.
    while (const Prefix *prefix = prefixAt(line.sliced(at))) {
        const QString name = prefix->word.toString();
        switch (prefix->kind) {
        case Prefix::Kind::Exclusion:
            if (excluded)
                return refused(line, at, name + QStringLiteral(" is given twice"));
            excluded = true;
            term.exclusion = true;
            break;
        case Prefix::Kind::Field:
            // A repeated word counts as two: "word:word:x" is refused as "word: and word: both
            // given".
            if (fieldPrefix)
                return refused(line, at,
                               QStringLiteral("%1 and %2 both name a header; a term looks in one")
                                   .arg(fieldPrefix->word.toString(), name));
            fieldPrefix = prefix;
            term.field = prefix->field;
            break;
        case Prefix::Kind::Form:
            if (formPrefix)
                return refused(line, at,
                               QStringLiteral("%1 and %2 both given; a term is whole words or an expression")
                                   .arg(formPrefix->word.toString(), name));
            formPrefix = prefix;
            term.form = prefix->form;
            break;
        }
        at += prefix->word.size();
        lastPrefix = prefix;
    }
    // "\not: a prefix": the backslash says that what follows is the term's own text.
    if (line.sliced(at).startsWith(u'\\') && prefixAt(line.sliced(at + 1)))
        ++at;
    // A line of prefixes alone is refused after its end, so "not:" reports position 5. A line with
    // no prefix, even an empty one, is a substring term.
    if (at == line.size() && lastPrefix)
        return refused(line, at, lastPrefix->word.toString() + QStringLiteral(" has no text after it"));
    // Checked after the escape is dropped, so "regex:\not:" compiles "not:".
    if (term.form == TermForm::Regex)
        if (std::optional<TermReading> refusal = regexRefusal(line, at))
            return std::move(*refusal);
    term.text = line.sliced(at).toString();
    return {std::move(term), {}};
}
