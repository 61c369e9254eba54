// Saving the marks, vorpa.newsrc, at 1,000 to 10,000 groups: one save after a mark moved, as
// the pass makes it (the whole file written, synced and put in place), and the pass that saves
// after every group, as the engine did before its saves were spaced by time.
#include "engine/Marks.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A vorpa.newsrc of the given number of groups, each with a mark, loaded.
class MarksFixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State &state) override
    {
        std::string text;
        for (long g = 0; g < state.range(0); ++g)
            text += "comp.bench.group" + std::to_string(g) + ": 1-" + std::to_string(100000 + g) + "\n";
        TempDir::writeFile(Marks::fileName, text);
        marks.load();
    }

    static std::string group(long g) { return "comp.bench.group" + std::to_string(g); }

    TempDir dir;
    Marks marks;
};

BENCHMARK_DEFINE_F(MarksFixture, Save)(benchmark::State &state)
{
    long moved = 0;
    for (auto _ : state) {
        marks.setMark(group(moved % state.range(0)), 200000 + moved);
        ++moved;
        if (!marks.save())
            state.SkipWithError("cannot save vorpa.newsrc");
    }
    state.counters["bytes"] = double(TempDir::readFile(Marks::fileName).size());
}

// Every group mails and moves its mark, and the file is saved after each: the whole pass's
// saving, which grows with the square of the groups.
BENCHMARK_DEFINE_F(MarksFixture, SaveAfterEachGroup)(benchmark::State &state)
{
    for (auto _ : state) {
        for (long g = 0; g < state.range(0); ++g) {
            marks.setMark(group(g), 300000 + g);
            if (!marks.save())
                state.SkipWithError("cannot save vorpa.newsrc");
        }
    }
}

BENCHMARK_REGISTER_F(MarksFixture, Save)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_REGISTER_F(MarksFixture, SaveAfterEachGroup)
    ->Arg(1000)
    ->Arg(3000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
