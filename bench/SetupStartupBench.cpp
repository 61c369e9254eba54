// Startup of the setup window to a shown, painted window, with a large config.txt. Scale 1 is
// 10,000 newsgroups with 5 terms each and 1,000 general terms; scale 0 is the settings alone.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "setup/TForm1.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

std::string line(const std::string &text)
{
    return text + "\r\n";
}

std::string configText(int scale)
{
    std::string text;
    const char *const settings[][2] = {
        {"#NNTP", "news.example.org"}, {"#SMTP", "mail.example.org"}, {"#EMAIL", "me@example.org"},
        {"#CONSTART", "TRUE"},         {"#EENHEID", "Hours"},         {"#TIJD", "1"},
        {"#HEADNUM", "300"},           {"#FULLHEAD", "FALSE"},        {"#HEADSUBJECT", "TRUE"},
        {"#HEADSENDER", "TRUE"},       {"#HEADORG", "FALSE"},         {"#HAEDCASE", "FALSE"},
    };
    for (const auto &[key, value] : settings)
        text += line(key) + line(value) + line("");
    if (scale == 0)
        return text;
    text += line("#FILTER");
    for (int i = 0; i < 1000 * scale; ++i)
        text += line("general term " + std::to_string(i));
    text += line("");
    for (int g = 0; g < 10000 * scale; ++g) {
        const std::string name = "comp.bench.group" + std::to_string(g);
        text += line("#GROUP") + line(name);
        for (int t = 0; t < 5; ++t)
            text += line("term " + std::to_string(t) + " of " + name);
        text += line("");
    }
    return text;
}

void StartupToShownWindow(benchmark::State &state)
{
    TempDir dir;
    TempDir::writeFile("config.txt", configText(int(state.range(0))));
    for (auto _ : state) {
        auto form = std::make_unique<TForm1>();
        form->show();
        while (!form->windowHandle() || !form->windowHandle()->isExposed())
            QApplication::processEvents();
        QApplication::processEvents(); // the first paint
        state.PauseTiming(); // closing the window is not part of starting it
        form.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(StartupToShownWindow)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(StartupToShownWindow)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace
