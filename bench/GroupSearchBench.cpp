// The search of "Browse..." at 200,000 groups (and 100,000 and 400,000): one keystroke, from
// the text typed to the rows it leaves, in the filter alone and in the shown dialog up to its
// first paint (offscreen unless QT_QPA_PLATFORM says otherwise); against the same keystroke
// through a QSortFilterProxyModel, Qt's ready-made filter, with a fixed string and with a
// regular expression.
#include "enginefiles/ServerGroupList.h"
#include "setup/GroupBrowser.h"
#include "setup/GroupFilter.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <set>

namespace {

// clang-format off
const char *const tops[] = {"alt", "comp", "de", "fr", "it", "misc", "news", "rec", "sci", "soc", "talk", "uk",
                            "nl", "es", "free", "japan", "aus", "can", "humanities", "microsoft"};
const char *const words[] = {
    "lang", "python", "linux", "music", "binaries", "pictures", "misc", "answers", "os", "unix", "windows",
    "games", "sport", "football", "politics", "history", "science", "physics", "chemistry", "biology", "math",
    "food", "cooking", "travel", "europe", "asia", "america", "books", "movies", "tv", "radio", "ham", "cars",
    "bikes", "aviation", "space", "astronomy", "health", "medicine", "law", "religion", "philosophy", "art",
    "photo", "video", "audio", "hardware", "software", "networks", "security", "crypto", "databases", "web",
    "mail", "news", "servers", "admin", "announce", "discuss", "jobs", "marketplace", "forsale", "wanted",
    "humor", "jokes", "pets", "cats", "dogs", "garden", "home", "family", "kids", "education", "schools",
    "university", "research", "economics", "finance", "stocks", "energy", "environment", "weather", "climate"};
// clang-format on

template <size_t N>
const char *pick(const char *const (&list)[N], QRandomGenerator &random)
{
    // bounded(int(N)) draws uniformly from 0 to N - 1, so every entry can come up and the index
    // never runs past the array.
    return list[random.bounded(int(N))];
}

// A server's list of `count` groups: names of two to five parts, descriptions of four to nine
// words, the same for every run.
const std::vector<ServerGroup> &generatedGroups(int count)
{
    // One list per count, kept for the whole program, so every benchmark of the same size shares
    // it and the generation never falls inside a timing. std::map nodes do not move, so the
    // returned reference stays valid when another count is added.
    static std::map<int, std::vector<ServerGroup>> made;
    // operator[] adds an empty vector the first time a count is asked for; empty means the list is
    // not made yet.
    std::vector<ServerGroup> &groups = made[count];
    if (!groups.empty())
        return groups;
    // Every count starts from the same seed and the same draws, so the 100,000 names are the first
    // 100,000 distinct names of the 200,000 list. The descriptions differ, since they are drawn
    // after all the names.
    QRandomGenerator random(20261213);
    // The set keeps names unique and sorted, and the loop below walks it in that order, so groups
    // come out sorted by their bytes, not in the order drawn.
    std::set<QByteArray> names;
    while (int(names.size()) < count) {
        QByteArray name = pick(tops, random);
        // parts is 1 to 4, so with the top the name has two to five parts: bounded(4) == 2 gives
        // three words after the top, as in "comp.lang.python.linux".
        const int parts = 1 + random.bounded(4);
        for (int i = 0; i < parts; ++i)
            name += QByteArray(".") + pick(words, random);
        // A repeat gets a number from 0 to 999 as a last part. If that name exists too, insert
        // does nothing, the size stays the same and the loop simply draws again.
        if (names.count(name))
            name += '.' + QByteArray::number(random.bounded(1000));
        names.insert(name);
    }
    for (const QByteArray &name : names) {
        QByteArray description = "About";
        // 3 + bounded(6) is 3 to 8 words; with "About" that makes four to nine words, and a final
        // '.' is added below.
        const int length = 3 + random.bounded(6);
        for (int i = 0; i < length; ++i)
            description += ' ' + QByteArray(pick(words, random));
        groups.push_back({name, description + '.'});
    }
    return groups;
}

// A keystroke: the search before it and after it.
struct Keystroke {
    const char *before;
    const char *after;
};

// clang-format off
const Keystroke firstLetter = {"", "c"};          // all groups searched, most rows stay
const Keystroke narrowing = {"comp.lan", "comp.lang"}; // the last rows searched again
const Keystroke backspace = {"comp.lang", "comp.lan"}; // a wider search: all groups again
const Keystroke secondWord = {"comp", "comp p"};   // another word, within the last rows
const Keystroke rareWord = {"", "x"};             // all groups searched, few rows stay
// clang-format on

void Filter(benchmark::State &state, Keystroke keystroke)
{
    // The filter is built once, outside the loop, so only setSearch is timed and never the
    // construction.
    GroupFilter filter(generatedGroups(int(state.range(0))));
    for (auto _ : state) {
        // The search before the keystroke is set while the clock is stopped. Each iteration
        // therefore times only the step from before to after, as narrowing and backspace need.
        state.PauseTiming();
        filter.setSearch(QString::fromUtf8(keystroke.before));
        state.ResumeTiming();
        filter.setSearch(QString::fromUtf8(keystroke.after));
        // Keeps the rows' result alive, so the search cannot be dropped as unused.
        benchmark::DoNotOptimize(filter.rows().data());
    }
    // The rows left by the last keystroke, reported beside the time so the sizes and keystrokes
    // can be compared.
    state.counters["rows"] = double(filter.rows().size());
}

// The dialog as the user has it: the list loaded from vorpa-groups.txt, shown; a keystroke
// runs the search and the view's first paint.
void Dialog(benchmark::State &state, Keystroke keystroke)
{
    // Kept to the end of the function, so the list file written below stays where the browser
    // loads it.
    TempDir dir;
    ServerGroupList list;
    list.server = QStringLiteral("news.example.net");
    list.fetched = QDateTime::currentDateTimeUtc();
    list.groups = generatedGroups(int(state.range(0)));
    // Written before the browser is constructed, so that the dialog starts with the whole list.
    TempDir::writeFile(ServerGroupList::fileName, list.toBytes().toStdString());
    // Both callbacks do nothing: the benchmark acts on nothing the dialog reports.
    GroupBrowser browser([](const std::string &) {}, [](const QStringList &) {});
    browser.show();
    // The show and its first layout and paint happen here, outside the timing.
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        browser.ESearchGroups->setText(QString::fromUtf8(keystroke.before));
        // Lets the updates queued by the earlier text finish before the clock restarts.
        QApplication::processEvents();
        state.ResumeTiming();
        browser.ESearchGroups->setText(QString::fromUtf8(keystroke.after));
        // repaint() paints at once instead of queueing as update() would, so the first paint after
        // the keystroke falls inside the timed part.
        browser.TServerGroups->viewport()->repaint();
    }
    state.counters["rows"] = double(browser.TServerGroups->model()->rowCount());
}

// The same keystroke through Qt's proxy model over a model of the names and descriptions.
enum class Pattern { FixedString, RegularExpression };

void Proxy(benchmark::State &state, Keystroke keystroke, Pattern pattern)
{
    const std::vector<ServerGroup> &groups = generatedGroups(int(state.range(0)));
    QStandardItemModel source(int(groups.size()), 2);
    for (int row = 0; row < int(groups.size()); ++row) {
        source.setItem(row, 0, new QStandardItem(QString::fromUtf8(groups[size_t(row)].name)));
        source.setItem(row, 1, new QStandardItem(QString::fromUtf8(groups[size_t(row)].description)));
    }
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    // -1 makes the proxy test every column, so a row passes when its name or its description holds
    // the search.
    proxy.setFilterKeyColumn(-1);
    // Only the fixed string relies on this; the regular expression carries its own
    // CaseInsensitiveOption.
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QTreeView view;
    // With uniform heights the view measures one row instead of every row, which would otherwise
    // weigh heavily at 200,000 rows.
    view.setUniformRowHeights(true);
    view.setModel(&proxy);
    view.resize(540, 320);
    view.show();
    QApplication::processEvents();
    // escape() makes the expression match the text literally: "comp.lang" becomes "comp\.lang",
    // where the dot no longer matches any character. Both patterns therefore keep the same rows
    // and differ only in their cost.
    const auto filter = [&](const char *search) {
        if (pattern == Pattern::FixedString)
            proxy.setFilterFixedString(QString::fromUtf8(search));
        else
            proxy.setFilterRegularExpression(QRegularExpression(QRegularExpression::escape(QString::fromUtf8(search)),
                                                                QRegularExpression::CaseInsensitiveOption));
    };
    for (auto _ : state) {
        state.PauseTiming();
        filter(keystroke.before);
        QApplication::processEvents();
        state.ResumeTiming();
        filter(keystroke.after);
        // As in Dialog, the synchronous paint is part of the timed keystroke.
        view.viewport()->repaint();
    }
    state.counters["rows"] = double(proxy.rowCount());
}

} // namespace

// Registers five benchmarks for a function. __VA_OPT__(, ) adds the comma only when there are
// further arguments, so Filter and Dialog pass just the keystroke. Only first_letter runs at three
// sizes; the other keystrokes run at 200,000 alone.
#define KEYSTROKES(function, ...)                                                                                      \
    BENCHMARK_CAPTURE(function, first_letter, firstLetter __VA_OPT__(, ) __VA_ARGS__)                                  \
        ->Arg(100000)                                                                                                  \
        ->Arg(200000)                                                                                                  \
        ->Arg(400000)                                                                                                  \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK_CAPTURE(function, narrowing, narrowing __VA_OPT__(, ) __VA_ARGS__)                                       \
        ->Arg(200000)                                                                                                  \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK_CAPTURE(function, backspace, backspace __VA_OPT__(, ) __VA_ARGS__)                                       \
        ->Arg(200000)                                                                                                  \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK_CAPTURE(function, second_word, secondWord __VA_OPT__(, ) __VA_ARGS__)                                    \
        ->Arg(200000)                                                                                                  \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK_CAPTURE(function, rare_letter, rareWord __VA_OPT__(, ) __VA_ARGS__)                                      \
        ->Arg(200000)                                                                                                  \
        ->Unit(benchmark::kMillisecond)

KEYSTROKES(Filter);
KEYSTROKES(Dialog);
// The proxy runs at 200,000 only: three keystrokes with a fixed string, and two with a regular
// expression.
BENCHMARK_CAPTURE(Proxy, first_letter_fixed, firstLetter, Pattern::FixedString)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Proxy, narrowing_fixed, narrowing, Pattern::FixedString)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Proxy, backspace_fixed, backspace, Pattern::FixedString)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Proxy, first_letter_regex, firstLetter, Pattern::RegularExpression)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Proxy, narrowing_regex, narrowing, Pattern::RegularExpression)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
