// The term matcher's benchmark: 1,000,000 generated subjects (about 69 MB of UTF-8) against
// 10,000 terms without letter case, matched by the engine's ArticleMatcher, by TermMatcher (the
// automaton alone, as the engine matched before terms had prefixes), by vectorscan on the same
// folded bytes, and by `grep -F -i -f terms subjects`, on the same files in the same run; then
// ArticleMatcher with a mixed set of terms (10 % whole words, 1 % regular expressions, 100
// exclusions), and a pattern that is hostile to backtracking engines, (a+)+$, against a subject
// of 100 KB beside a plain term on the same subject.
// grep runs in the C locale, its fastest: it then folds ASCII letters only, where the matchers
// fold all of Unicode. In a UTF-8 locale the same grep takes minutes on these files.
//
//   match_bench                         generates the files in a temporary folder, runs
//                                       everything and prints Markdown tables
//   match_bench generate DIR            writes DIR/terms.txt, DIR/mixed.txt and DIR/subjects.txt
//   match_bench count MATCHER TERMS SUBJECTS
//                                       one whole run as a process of its own (read, decode,
//                                       build, match), printing the number of matching lines;
//                                       MATCHER is article, automaton or vectorscan (article
//                                       reads the term lines as the engine does, prefixes too)
//   match_bench hostile                 the hostile pattern's table alone
//
// The files come from a fixed seed, so every run sees the same bytes.

#include "engine/match/ArticleMatcher.h"
#include "engine/match/MatchText.h"
#include "engine/match/TermMatcher.h"
#include "terms/TermReader.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <hs.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int subjectCount = 1'000'000;
constexpr int termCount = 10'000;
constexpr int repetitions = 5;

// Words of real subjects, a few of them beyond ASCII, and capitalised variants to fold.
const std::vector<std::string> words = {
    "the",       "a",       "of",        "to",       "and",      "in",       "for",      "is",       "on",
    "with",      "how",     "why",       "what",     "when",     "help",     "question", "problem",  "error",
    "crash",     "update",  "release",   "announce", "new",      "old",      "wanted",   "for sale", "review",
    "news",      "weekly",  "digest",    "summary",  "FAQ",      "posting",  "Linux",    "kernel",   "driver",
    "printer",   "network", "server",    "client",   "mail",     "filter",   "compile",  "build",    "install",
    "upgrade",   "version", "patch",     "bug",      "report",   "issue",    "memory",   "disk",     "partition",
    "backup",    "restore", "script",    "shell",    "perl",     "python",   "C++",      "compiler", "template",
    "library",   "linker",  "debug",     "thread",   "socket",   "timeout",  "car",      "engine",   "brakes",
    "tyres",     "garden",  "roses",     "tomatoes", "recipe",   "bread",    "cheese",   "wine",     "beer",
    "travel",    "train",   "ticket",    "hotel",    "museum",   "concert",  "guitar",   "piano",    "radio",
    "antenna",   "amateur", "satellite", "weather",  "storm",    "forecast", "football", "match",    "league",
    "cup",       "final",   "score",     "chess",    "opening",  "endgame",  "puzzle",   "book",     "novel",
    "author",    "film",    "series",    "episode",  "spoiler",  "OT:",      "WTB:",     "FS:",      "[ANN]",
    "(long)",    "Müller",  "café",      "Straße",   "naïve",    "Ångström", "ÉTÉ",      "Zürich",   "señor",
    "Łódź",      "Ærø",     "résumé",    "façade",   "Göteborg", "Köln",     "München",  "crème",    "brûlée",
    "São Paulo", "Genève",
};

// A made-up name (a person, a product, a place): two to four syllables of a consonant, a vowel
// and now and then a closing consonant.
std::string pseudoWord(std::mt19937 &random)
{
    static const std::string consonants = "bcdfghjklmnprstvwz";
    static const std::string vowels = "aeiouy";
    static const std::string closings = "nrslt";
    std::uniform_int_distribution<int> syllables(2, 4);
    std::uniform_int_distribution<std::size_t> consonant(0, consonants.size() - 1);
    std::uniform_int_distribution<std::size_t> vowel(0, vowels.size() - 1);
    std::uniform_int_distribution<std::size_t> closing(0, closings.size() * 3 - 1);
    std::string word;
    for (int n = syllables(random); n > 0; --n) {
        word += consonants[consonant(random)];
        word += vowels[vowel(random)];
        if (const std::size_t c = closing(random); c < closings.size())
            word += closings[c];
    }
    return word;
}

std::string capitalised(std::string word, std::mt19937 &random)
{
    const int style = std::uniform_int_distribution<int>(0, 9)(random);
    if (style < 3 && !word.empty() && word[0] >= 'a' && word[0] <= 'z')
        word[0] = char(word[0] - 32);
    else if (style == 3)
        for (char &c : word)
            if (c >= 'a' && c <= 'z')
                c = char(c - 32);
    return word;
}

// A text as a regular expression matches it literally.
std::string regexQuoted(const std::string &text)
{
    std::string quoted;
    for (const char c : text) {
        if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos)
            quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// The mixed set: the plain terms, one in ten of them as a whole word and one in a hundred as a
// regular expression made of it (three shapes in turn), and 100 exclusions of names.
void writeMixedTerms(const fs::path &file, const std::vector<std::string> &plain, const std::vector<std::string> &names)
{
    std::ofstream mixed(file, std::ios::binary);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const std::string &term = plain[i];
        if (i % 100 == 0) {
            const std::size_t shape = i / 100 % 3;
            if (shape == 0)
                mixed << "regex:^(re: )?" << regexQuoted(term) << '\n';
            else if (shape == 1)
                mixed << "regex:\\b" << regexQuoted(term) << "s?\\b" << '\n';
            else
                mixed << "regex:" << regexQuoted(term) << ".*\\d+\\.\\d+" << '\n';
        } else if (i % 10 == 5) {
            mixed << "word:" << term << '\n';
        } else {
            mixed << term << '\n';
        }
    }
    for (std::size_t i = 0; i < 100; ++i)
        mixed << "not:" << names[i * 37] << '\n';
}

// Writes terms.txt, mixed.txt and subjects.txt. Subjects are a prefix now and then ("Re: ", a
// tag), then words and names in mixed letter case, with a version or a number sometimes. Terms
// are names, names with a word, and a few phrases of plain words, so that some subjects match.
void generate(const fs::path &folder)
{
    std::mt19937 random(20240611);
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i)
        names.push_back(pseudoWord(random));
    std::uniform_int_distribution<std::size_t> anyWord(0, words.size() - 1);
    std::uniform_int_distribution<std::size_t> anyName(0, names.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);

    // The parts of a term are drawn one after the other, left to right, as the seed had them.
    std::vector<std::string> plain;
    for (int i = 0; i < termCount; ++i) {
        const int kind = percent(random);
        std::string term;
        if (kind < 70) {
            term = pseudoWord(random);
            term += pseudoWord(random);
        } else if (kind < 97) {
            term = names[anyName(random)] + ' ';
            term += words[anyWord(random)];
        } else {
            term = words[anyWord(random)] + ' ';
            term += words[anyWord(random)] + ' ';
            term += words[anyWord(random)];
        }
        plain.push_back(term);
    }
    std::ofstream terms(folder / "terms.txt", std::ios::binary);
    for (const std::string &term : plain)
        terms << term << '\n';
    writeMixedTerms(folder / "mixed.txt", plain, names);

    std::ofstream subjects(folder / "subjects.txt", std::ios::binary);
    std::uniform_int_distribution<int> wordsInSubject(7, 12);
    for (int i = 0; i < subjectCount; ++i) {
        std::string line;
        if (percent(random) < 35)
            line += "Re: ";
        if (percent(random) < 10)
            line += "[" + capitalised(names[anyName(random)], random) + "] ";
        for (int n = wordsInSubject(random); n > 0; --n) {
            const int kind = percent(random);
            if (kind < 20)
                line += capitalised(names[anyName(random)], random);
            else if (kind < 25)
                line += std::to_string(percent(random)) + "." + std::to_string(percent(random));
            else
                line += capitalised(words[anyWord(random)], random);
            line += n > 1 ? " " : "";
        }
        subjects << line << '\n';
    }
}

// Every line of a UTF-8 file as a QString, as the engine holds decoded header fields.
QStringList readLines(const fs::path &file)
{
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.string());
    const QByteArray bytes = in.readAll();
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        lines.append(QString::fromUtf8(bytes.constData() + start, end - start));
        start = end + 1;
    }
    return lines;
}

// Tells whether a subject holds any of the terms, letter case ignored.
class SubjectMatcher {
public:
    virtual ~SubjectMatcher() = default;
    virtual bool matches(QStringView subject) const = 0;
};

// The engine's matcher: each line read as a term (a line readTerm() refuses is left out, as
// the engine leaves it out), all in the general list; a subject matches when an inclusion does
// and no exclusion does.
class ArticleSubjectMatcher final : public SubjectMatcher {
public:
    explicit ArticleSubjectMatcher(const QStringList &lines)
        : m_matcher(readTerms(lines), LetterCase::Insensitive)
    {
    }
    bool matches(QStringView subject) const override
    {
        const HeaderValue value{TermField::Subject, subject, 0, true};
        const ArticleMatcher::Verdict verdict = m_matcher.match(0, {&value, 1});
        return verdict.inclusion && !verdict.excluded;
    }

private:
    static std::vector<ArticleMatcher::OwnedTerm> readTerms(const QStringList &lines)
    {
        std::vector<ArticleMatcher::OwnedTerm> terms;
        for (const QString &line : lines)
            if (TermReading reading = readTerm(line); reading.term)
                terms.push_back({std::move(*reading.term), -1});
        return terms;
    }

    ArticleMatcher m_matcher;
};

class AutomatonMatcher final : public SubjectMatcher {
public:
    explicit AutomatonMatcher(const QStringList &terms)
        : m_matcher(terms, LetterCase::Insensitive)
    {
    }
    bool matches(QStringView subject) const override
    {
        return m_matcher.scan(matchBytes(subject, LetterCase::Insensitive, m_bytes),
                              [](qsizetype, std::size_t, std::size_t) { return TermMatcher::Offer::Stop; });
    }

private:
    TermMatcher m_matcher;
    mutable std::vector<char> m_bytes;
};

// vectorscan (literal mode, one report per term) over the bytes TermMatcher matches: the
// subject's UTF-8, folded as TermMatcher folds it.
class VectorscanMatcher final : public SubjectMatcher {
public:
    explicit VectorscanMatcher(const QStringList &terms)
    {
        std::vector<std::string> literals;
        for (const QString &term : terms)
            if (!term.isEmpty())
                literals.push_back(matchBytes(term, LetterCase::Insensitive));
        std::vector<const char *> bytes;
        std::vector<std::size_t> lengths;
        std::vector<unsigned> ids;
        for (const std::string &literal : literals) {
            bytes.push_back(literal.data());
            lengths.push_back(literal.size());
            ids.push_back(unsigned(ids.size()));
        }
        const std::vector<unsigned> flags(literals.size(), HS_FLAG_SINGLEMATCH);
        hs_compile_error_t *error = nullptr;
        if (hs_compile_lit_multi(bytes.data(), flags.data(), ids.data(), lengths.data(), unsigned(literals.size()),
                                 HS_MODE_BLOCK, nullptr, &m_database, &error)
                != HS_SUCCESS
            || hs_alloc_scratch(m_database, &m_scratch) != HS_SUCCESS)
            throw std::runtime_error("vectorscan cannot compile the terms");
    }
    ~VectorscanMatcher() override
    {
        hs_free_scratch(m_scratch);
        hs_free_database(m_database);
    }
    bool matches(QStringView subject) const override
    {
        const std::string_view bytes = matchBytes(subject, LetterCase::Insensitive, m_bytes);
        const auto stop = [](unsigned, unsigned long long, unsigned long long, unsigned, void *) { return 1; };
        return hs_scan(m_database, bytes.data(), unsigned(bytes.size()), 0, m_scratch, stop, nullptr)
               == HS_SCAN_TERMINATED;
    }

private:
    hs_database_t *m_database = nullptr;
    hs_scratch_t *m_scratch = nullptr;
    mutable std::vector<char> m_bytes;
};

std::unique_ptr<SubjectMatcher> matcherNamed(const std::string &name, const QStringList &terms)
{
    if (name == "article")
        return std::make_unique<ArticleSubjectMatcher>(terms);
    if (name == "automaton")
        return std::make_unique<AutomatonMatcher>(terms);
    if (name == "vectorscan")
        return std::make_unique<VectorscanMatcher>(terms);
    throw std::runtime_error("no matcher " + name);
}

qsizetype countMatches(const SubjectMatcher &matcher, const QStringList &subjects)
{
    qsizetype matches = 0;
    for (const QString &subject : subjects)
        matches += matcher.matches(subject) ? 1 : 0;
    return matches;
}

// Wall and CPU seconds of a piece of work. The development machine is shared: CPU seconds are
// the steadier figure, wall seconds include the waits for a core.
struct Cost {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

double cpuSecondsOfProcess()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class Stopwatch {
public:
    Cost elapsed() const
    {
        return {std::chrono::duration<double>(Clock::now() - m_wallStart).count(), cpuSecondsOfProcess() - m_cpuStart};
    }

private:
    Clock::time_point m_wallStart = Clock::now();
    double m_cpuStart = cpuSecondsOfProcess();
};

// The run of median CPU time.
template <typename Run>
Run medianRun(std::vector<Run> runs, Cost Run::*cost)
{
    std::sort(runs.begin(), runs.end(),
              [cost](const Run &a, const Run &b) { return (a.*cost).cpuSeconds < (b.*cost).cpuSeconds; });
    return runs[runs.size() / 2];
}

struct ProcessRun {
    Cost cost;
    double peakRssMb = 0;
    std::string output;
};

// Runs a program to its end in the C locale, keeping the first line of its standard output.
ProcessRun runProcess(const std::vector<std::string> &arguments, const fs::path &outputFile)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status))
        throw std::runtime_error(arguments[0] + " did not end normally");
    ProcessRun run;
    run.cost.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cost.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                          + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakRssMb = double(usage.ru_maxrss) / 1024.0;
    std::ifstream in(outputFile);
    std::getline(in, run.output);
    return run;
}

ProcessRun medianProcess(const std::vector<std::string> &arguments, const fs::path &outputFile)
{
    std::vector<ProcessRun> all;
    for (int i = 0; i < repetitions; ++i)
        all.push_back(runProcess(arguments, outputFile));
    return medianRun(all, &ProcessRun::cost);
}

int countCommand(const std::string &name, const fs::path &termsFile, const fs::path &subjectsFile)
{
    const QStringList terms = readLines(termsFile);
    const QStringList subjects = readLines(subjectsFile);
    const auto matcher = matcherNamed(name, terms);
    std::printf("%lld\n", static_cast<long long>(countMatches(*matcher, subjects)));
    return 0;
}

struct InProcessRun {
    Cost build;
    Cost match;
    qsizetype matches = 0;
};

std::string seconds(const Cost &cost)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s (%.2f s)", cost.cpuSeconds, cost.wallSeconds);
    return text;
}

// A row of the main table: a matcher over a file of term lines.
struct Contender {
    const char *title;
    std::string matcher;
    fs::path termsFile;
};

// Per call, the median over runs of calls on one subject: microseconds of CPU.
double microsecondsPerCall(const SubjectMatcher &matcher, const QString &subject, bool &matched)
{
    constexpr int calls = 200;
    std::vector<double> runs;
    for (int i = 0; i < repetitions; ++i) {
        Stopwatch watch;
        for (int n = 0; n < calls; ++n)
            matched = matcher.matches(subject);
        runs.push_back(watch.elapsed().cpuSeconds * 1e6 / calls);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// (a+)+$ makes a backtracking engine try every split of the run of a's at each place; the same
// subject against a plain term that does not occur, and against one that occurs at every byte.
void hostileRun()
{
    const QString subject(100'000, QLatin1Char('a'));
    const QString subjectAndMark = subject + QLatin1Char('!');
    std::printf("\nA subject of 100,000 a's (and the same with a \"!\" after them), one term; CPU "
                "microseconds per match, median of %d runs of 200:\n\n",
                repetitions);
    std::printf("| term | a's | a's and \"!\" |\n|---|---|---|\n");
    for (const QString &line : {QStringLiteral("regex:(a+)+$"), QStringLiteral("needle"), QStringLiteral("aaa"),
                                QStringLiteral("word:aaa")}) {
        const ArticleSubjectMatcher matcher({line});
        bool matched = false;
        bool markMatched = false;
        const double plainRun = microsecondsPerCall(matcher, subject, matched);
        const double markedRun = microsecondsPerCall(matcher, subjectAndMark, markMatched);
        std::printf("| `%s` | %.0f µs (%s) | %.0f µs (%s) |\n", line.toUtf8().constData(), plainRun,
                    matched ? "matches" : "no match", markedRun, markMatched ? "matches" : "no match");
    }
}

int fullRun(const char *self)
{
    const fs::path folder = fs::temp_directory_path() / ("match_bench." + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path termsFile = folder / "terms.txt";
    const fs::path mixedFile = folder / "mixed.txt";
    const fs::path subjectsFile = folder / "subjects.txt";
    const fs::path outputFile = folder / "output.txt";
    generate(folder);

    const std::vector<Contender> contenders = {
        {"ArticleMatcher, plain terms", "article", termsFile},
        {"TermMatcher (the automaton alone)", "automaton", termsFile},
        {"ArticleMatcher, mixed terms", "article", mixedFile},
        {"vectorscan, same folding", "vectorscan", termsFile},
    };
    // Whole processes first, while this one is small: a child's peak memory counts from the
    // size of the process it was started from.
    std::vector<ProcessRun> wholeRuns;
    for (const Contender &contender : contenders)
        wholeRuns.push_back(medianProcess(
            {self, "count", contender.matcher, contender.termsFile.string(), subjectsFile.string()}, outputFile));
    const ProcessRun grep = medianProcess({"grep", "-c", "-F", "-i", "-f", termsFile.string(), subjectsFile.string()},
                                          outputFile);

    const QStringList subjects = readLines(subjectsFile);
    std::printf("%lld subjects, %.1f MB; %d terms, letter case ignored; median of %d runs by CPU time.\n"
                "CPU seconds, wall seconds in brackets. \"Whole process\" reads the files, builds the matcher and "
                "matches.\n\n",
                static_cast<long long>(subjects.size()), double(fs::file_size(subjectsFile)) / 1e6, termCount,
                repetitions);
    std::printf(
        "| matcher | build | matching alone | matching lines | whole process | peak RSS | grep ÷ matching alone |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    // The contenders take turns run by run, so that a change in the machine's load falls on all.
    std::vector<QStringList> terms;
    for (const Contender &contender : contenders)
        terms.push_back(readLines(contender.termsFile));
    std::vector<std::vector<InProcessRun>> all(contenders.size());
    for (int i = 0; i < repetitions; ++i) {
        for (std::size_t m = 0; m < contenders.size(); ++m) {
            InProcessRun run;
            Stopwatch building;
            const auto matcher = matcherNamed(contenders[m].matcher, terms[m]);
            run.build = building.elapsed();
            Stopwatch matching;
            run.matches = countMatches(*matcher, subjects);
            run.match = matching.elapsed();
            all[m].push_back(run);
        }
    }
    std::vector<double> matchingSeconds;
    for (std::size_t m = 0; m < contenders.size(); ++m) {
        const InProcessRun run = medianRun(all[m], &InProcessRun::match);
        matchingSeconds.push_back(run.match.cpuSeconds);
        std::printf("| %s | %s | %s | %lld | %s | %.0f MB | %.1fx |\n", contenders[m].title, seconds(run.build).c_str(),
                    seconds(run.match).c_str(), static_cast<long long>(run.matches), seconds(wholeRuns[m].cost).c_str(),
                    wholeRuns[m].peakRssMb, grep.cost.cpuSeconds / run.match.cpuSeconds);
    }
    std::printf("| grep -F -i -f (LC_ALL=C) | | | %s | %s | %.0f MB | |\n", grep.output.c_str(),
                seconds(grep.cost).c_str(), grep.peakRssMb);
    std::printf("\nMatching alone: ArticleMatcher's plain terms %.2fx the automaton alone (goal 1.1x); the mixed "
                "set %.2fx the plain terms (goal 2x).\n",
                matchingSeconds[0] / matchingSeconds[1], matchingSeconds[2] / matchingSeconds[0]);
    hostileRun();
    fs::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        if (arguments.empty())
            return fullRun(argv[0]);
        if (arguments.size() == 2 && arguments[0] == "generate") {
            fs::create_directories(arguments[1]);
            generate(arguments[1]);
            return 0;
        }
        if (arguments.size() == 1 && arguments[0] == "hostile") {
            hostileRun();
            return 0;
        }
        if (arguments.size() == 4 && arguments[0] == "count")
            return countCommand(arguments[1], arguments[2], arguments[3]);
        std::fprintf(
            stderr,
            "usage: match_bench [generate DIR | count article|automaton|vectorscan TERMS SUBJECTS | hostile]\n");
        return 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "match_bench: %s\n", error.what());
        return 1;
    }
}
