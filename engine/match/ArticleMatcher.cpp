#include "engine/match/ArticleMatcher.h"

#include "engine/match/FoldedPattern.h"

#include <re2/re2.h>
#include <re2/set.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <QChar>
#include <QStringList>

#include <utility>

namespace {

// The memory an RE2::Set of all a pass's expressions may take for its automaton; past it the
// expressions are tried one by one, each in RE2's own bound.
constexpr int64_t regexSetMemoryBytes = 64 << 20;

unsigned bitOf(TermField field)
{
    return 1u << unsigned(field);
}

} // namespace

// The expressions of a pass, in two kinds by the text they match: folded, or as written.
struct ArticleMatcher::Regexes {
    struct Kind {
        LetterCase text = LetterCase::Sensitive; // how the text is written for them
        RE2::Options options;
        std::unique_ptr<RE2::Set> set; // all of them in one automaton; none when it cannot be built
        std::vector<std::unique_ptr<RE2>> alone; // each alone, by its number in the set
        std::vector<qsizetype> terms; // the term of each, by its number in the set
        mutable std::vector<int> found;

        // Whether RE2 reads the pattern; readTerm() refuses a term whose expression it does not.
        bool add(const std::string &pattern, qsizetype term)
        {
            auto regex = std::make_unique<RE2>(pattern, options);
            if (!regex->ok())
                return false;
            alone.push_back(std::move(regex));
            terms.push_back(term);
            return true;
        }

        void build()
        {
            if (alone.empty())
                return;
            RE2::Options setOptions = options;
            setOptions.set_max_mem(regexSetMemoryBytes);
            set = std::make_unique<RE2::Set>(setOptions, RE2::UNANCHORED);
            for (const auto &regex : alone)
                if (set->Add(regex->pattern(), nullptr) < 0) {
                    set.reset();
                    return;
                }
            if (!set->Compile())
                set.reset();
        }

        // The numbers of the expressions that match bytes, in found.
        void match(std::string_view bytes) const
        {
            found.clear();
            RE2::Set::ErrorInfo error{};
            if (set
                && (set->Match(re2::StringPiece(bytes.data(), bytes.size()), &found, &error)
                    || error.kind == RE2::Set::kNoError))
                return;
            found.clear();
            for (std::size_t n = 0; n < alone.size(); ++n)
                if (RE2::PartialMatch(re2::StringPiece(bytes.data(), bytes.size()), *alone[n]))
                    found.push_back(int(n));
        }
    };

    Kind folded;
    Kind asWritten;
};

// UAX #29 word boundaries in the bytes last scanned, set to them when first asked.
struct ArticleMatcher::WordBoundaries {
    std::unique_ptr<UBreakIterator, void (*)(UBreakIterator *)> iterator{nullptr, ubrk_close};
    UText text = UTEXT_INITIALIZER;
    bool current = false; // the iterator is on the bytes of the scan under way

    WordBoundaries()
    {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(ubrk_open(UBRK_WORD, "", nullptr, 0, &status));
        if (U_FAILURE(status))
            iterator.reset();
    }
    ~WordBoundaries() { utext_close(&text); }
    WordBoundaries(const WordBoundaries &) = delete;
    WordBoundaries &operator=(const WordBoundaries &) = delete;
};

ArticleMatcher::ArticleMatcher(std::vector<OwnedTerm> terms, LetterCase letterCase)
    : m_terms(std::move(terms))
    , m_letterCase(letterCase)
    , m_regexes(std::make_unique<Regexes>())
    , m_words(std::make_unique<WordBoundaries>())
{
    Regexes &regexes = *m_regexes;
    regexes.folded.text = LetterCase::Insensitive;
    regexes.asWritten.text = LetterCase::Sensitive;
    for (Regexes::Kind *kind : {&regexes.folded, &regexes.asWritten}) {
        kind->options.set_log_errors(false);
        kind->options.set_case_sensitive(letterCase == LetterCase::Sensitive);
    }

    QStringList literals;
    for (qsizetype index = 0; index < qsizetype(m_terms.size()); ++index) {
        const Term &term = m_terms[std::size_t(index)].term;
        if (term.text.isEmpty())
            continue;
        if (term.form != TermForm::Regex) {
            literals.append(term.text);
            m_termOfLiteral.push_back(index);
            m_literalFields |= bitOf(term.field);
            continue;
        }
        // An expression whose folded form RE2 would not read (none is known) matches as written.
        const bool heedsCase = letterCase == LetterCase::Sensitive;
        const FoldedPattern read = heedsCase ? FoldedPattern{} : foldedPattern(term.text);
        if (heedsCase || read.turnsCaseOn || !regexes.folded.add(read.folded.toStdString(), index))
            regexes.asWritten.add(term.text.toStdString(), index);
        m_regexFields |= bitOf(term.field);
    }
    if (!literals.isEmpty())
        m_literals = std::make_unique<TermMatcher>(literals, letterCase);
    regexes.folded.build();
    regexes.asWritten.build();
}

ArticleMatcher::~ArticleMatcher() = default;

bool ArticleMatcher::looksIn(TermField field) const
{
    return ((m_literalFields | m_regexFields) & bitOf(field)) != 0;
}

ArticleMatcher::Verdict ArticleMatcher::match(int group, std::span<const HeaderValue> values) const
{
    Verdict verdict;
    const unsigned unprefixed = bitOf(TermField::Ticked);
    for (const HeaderValue &value : values) {
        const bool hasField = value.field != TermField::Ticked;
        const bool lineLiterals = value.ticked && (m_literalFields & unprefixed) != 0;
        const bool valueLiterals = hasField && (m_literalFields & bitOf(value.field)) != 0;
        // The value's bytes as the scan wrote them, for the regular expressions on that text.
        std::optional<std::string_view> valueBytes;
        if (lineLiterals && valueLiterals && value.valueStart == 0) {
            valueBytes = scanLiterals(group, value.line, true, true, value.field, verdict);
        } else {
            if (lineLiterals) {
                const std::string_view lineBytes = scanLiterals(group, value.line, true, false, value.field, verdict);
                if (value.valueStart == 0)
                    valueBytes = lineBytes;
            }
            if (valueLiterals)
                valueBytes = scanLiterals(group, value.value(), false, true, value.field, verdict);
        }
        if ((value.ticked && (m_regexFields & unprefixed) != 0)
            || (hasField && (m_regexFields & bitOf(value.field)) != 0))
            matchRegexes(group, value, valueBytes, verdict);
    }
    return verdict;
}

bool ArticleMatcher::counts(qsizetype index, int group, bool unprefixedLook, bool fieldLook, TermField fieldOfText,
                            const Verdict &verdict) const
{
    const OwnedTerm &owned = m_terms[std::size_t(index)];
    if (owned.owner >= 0 && owned.owner != group)
        return false;
    const bool looksHere = owned.term.field == TermField::Ticked ? unprefixedLook
                                                                 : (fieldLook && owned.term.field == fieldOfText);
    if (!looksHere)
        return false;
    // Only a lower inclusion or a first exclusion changes the verdict.
    return owned.term.exclusion ? !verdict.excluded : !verdict.inclusion || index < *verdict.inclusion;
}

void ArticleMatcher::record(qsizetype index, Verdict &verdict) const
{
    if (m_terms[std::size_t(index)].term.exclusion)
        verdict.excluded = true;
    else
        verdict.inclusion = index;
}

std::string_view ArticleMatcher::scanLiterals(int group, QStringView text, bool unprefixedLook, bool fieldLook,
                                              TermField fieldOfText, Verdict &verdict) const
{
    const std::string_view bytes = matchBytes(text, m_letterCase, m_bytes);
    m_words->current = false;
    m_literals->scan(bytes, [&](qsizetype literal, std::size_t start, std::size_t end) {
        const qsizetype index = m_termOfLiteral[std::size_t(literal)];
        if (!counts(index, group, unprefixedLook, fieldLook, fieldOfText, verdict))
            return TermMatcher::Offer::Enough;
        if (m_terms[std::size_t(index)].term.form == TermForm::Word && !isWholeWord(bytes, start, end))
            return TermMatcher::Offer::Next;
        record(index, verdict);
        return TermMatcher::Offer::Enough;
    });
    return bytes;
}

bool ArticleMatcher::isWholeWord(std::string_view bytes, std::size_t start, std::size_t end) const
{
    // UAX #29 never breaks between two ASCII letters, digits or underscores (WB5, WB8 to WB10,
    // WB13a, WB13b): the common case inside a word is told without the iterator.
    const auto joined = [&](std::size_t at) {
        return at > 0 && at < bytes.size() && isAsciiWordByte(bytes[at - 1]) && isAsciiWordByte(bytes[at]);
    };
    if (joined(start) || joined(end))
        return false;
    WordBoundaries &words = *m_words;
    if (!words.iterator)
        return false;
    if (!words.current) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&words.text, bytes.data(), int64_t(bytes.size()), &status);
        ubrk_setUText(words.iterator.get(), &words.text, &status);
        if (U_FAILURE(status))
            return false;
        words.current = true;
    }
    return ubrk_isBoundary(words.iterator.get(), int32_t(start)) && ubrk_isBoundary(words.iterator.get(), int32_t(end));
}

void ArticleMatcher::matchRegexes(int group, const HeaderValue &value, std::optional<std::string_view> valueBytes,
                                  Verdict &verdict) const
{
    const bool hasField = value.field != TermField::Ticked;
    for (const Regexes::Kind *kind : {&m_regexes->folded, &m_regexes->asWritten}) {
        if (kind->alone.empty())
            continue;
        kind->match(valueBytes && kind->text == m_letterCase ? *valueBytes
                                                             : matchBytes(value.value(), kind->text, m_regexBytes));
        for (const int number : kind->found) {
            const qsizetype index = kind->terms[std::size_t(number)];
            if (counts(index, group, value.ticked, hasField, value.field, verdict))
                record(index, verdict);
        }
    }
}
