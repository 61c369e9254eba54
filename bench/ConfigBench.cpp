// Loading and saving a large config.txt, against reading the same file's lines plainly.
// Scale 1 is 10,000 newsgroups with 5 terms each and 1,000 general terms.
#include "config/Configuration.h"
#include "tests/support/MemoryControls.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using S = SettingsControls::Control;

// Fills the list with 1,000×scale general terms and 10,000×scale groups of five site terms each;
// at scale 2 that is 2,000 terms and 20,000 groups. The DeferredRefresh guard spans every
// addition.
void fill(MemoryControls &window, Tgrouplist &list, int scale)
{
    window.setText(S::ENewsServer, "news.example.org");
    window.setText(S::ESMTPserver, "mail.example.org");
    Tgrouplist::DeferredRefresh once(list);
    for (int i = 0; i < 1000 * scale; ++i)
        list.AddGFilter("general term " + std::to_string(i));
    for (int g = 0; g < 10000 * scale; ++g) {
        const std::string name = "comp.bench.group" + std::to_string(g);
        list.AddNewsgroup(name);
        for (int t = 0; t < 5; ++t)
            list.AddSFilter(name, "term " + std::to_string(t) + " of " + name);
    }
}

// Writes the configuration of the given scale into the current directory once per scale.
class ConfigFixture : public benchmark::Fixture {
public:
    // Runs before each benchmark, taking the scale from the benchmark's argument, then saving the
    // filled configuration so that the timed loops have a config.txt to read.
    void SetUp(const benchmark::State &state) override
    {
        const int scale = int(state.range(0));
        MemoryControls window;
        Tgrouplist list(window);
        list.init();
        fill(window, list, scale);
        SaveConfig(window, list);
    }

    TempDir dir;
};

BENCHMARK_DEFINE_F(ConfigFixture, PlainLineRead)(benchmark::State &state)
{
    for (auto _ : state) {
        std::ifstream in("config.txt", std::ios::binary);
        std::string line;
        size_t lines = 0;
        // Counts the pieces ending at '\r' without parsing them, the plain baseline that Load is
        // compared against.
        while (std::getline(in, line, '\r'))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
}

BENCHMARK_DEFINE_F(ConfigFixture, Load)(benchmark::State &state)
{
    for (auto _ : state) {
        // New objects in every iteration, so that each LoadConfig starts from a freshly
        // initialised list.
        auto window = std::make_unique<MemoryControls>();
        auto list = std::make_unique<Tgrouplist>(*window);
        list->init();
        LoadConfig(*window, *list);
        // Keeps the loaded groups observed so that loading them cannot be optimised away.
        benchmark::DoNotOptimize(list->groups());
        state.PauseTiming(); // tearing the list down is not part of loading
        list.reset();
        window.reset();
        state.ResumeTiming();
    }
}

BENCHMARK_DEFINE_F(ConfigFixture, Save)(benchmark::State &state)
{
    MemoryControls window;
    Tgrouplist list(window);
    list.init();
    // Loaded once outside the loop, so that only SaveConfig is timed.
    LoadConfig(window, list);
    for (auto _ : state)
        SaveConfig(window, list);
}

// Each benchmark runs at scales 1, 2 and 4, reported in milliseconds.
BENCHMARK_REGISTER_F(ConfigFixture, PlainLineRead)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_REGISTER_F(ConfigFixture, Load)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_REGISTER_F(ConfigFixture, Save)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
