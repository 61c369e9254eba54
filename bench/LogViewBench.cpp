// Opening the log view ("View Log") to a shown, painted log, for logs up to the view's capacity
// of the shapes that made a text box freeze: ordinary lines, one long line, NUL bytes (as a
// crash leaves a log), and nothing but line breaks. Runs offscreen unless QT_QPA_PLATFORM says
// otherwise.
#include "setup/LogFile.h"
#include "setup/TForm1.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <string>

namespace {

enum class Shape { Lines, OneLine, NulBytes, LineBreaks };

std::string logText(Shape shape, size_t bytes)
{
    switch (shape) {
    case Shape::Lines: {
        // Lines of 80 characters with CR LF, as the engine writes them.
        const std::string line = std::string(78, 'x') + "\r\n";
        std::string text;
        while (text.size() + line.size() <= bytes)
            text += line;
        return text;
    }
    case Shape::OneLine:
        return std::string(bytes, 'x');
    case Shape::NulBytes:
        return std::string(bytes, '\0');
    case Shape::LineBreaks:
        return std::string(bytes, '\n');
    }
    return {};
}

void OpenLog(benchmark::State &state, Shape shape)
{
    TempDir dir;
    TempDir::writeFile("config.txt", ""); // the window's built-in settings, and no error box
    const size_t bytes = size_t(state.range(0)) * 1024 * 1024;
    TempDir::writeFile("logfile.txt", logText(shape, std::min(bytes, size_t(LogFile::capacityBytes))));
    TForm1 form;
    form.show();
    form.findChild<QTabWidget *>(QStringLiteral("MyNotebook"))->setCurrentIndex(3);
    QApplication::processEvents();
    auto *button = form.findChild<QAbstractButton *>(QStringLiteral("BtLog"));
    for (auto _ : state) {
        button->click(); // "View Log"
        QApplication::processEvents(); // the first paint
        state.PauseTiming();
        button->click(); // "Close Log"
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(OpenLog, lines, Shape::Lines)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenLog, one_line, Shape::OneLine)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenLog, nul_bytes, Shape::NulBytes)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenLog, line_breaks, Shape::LineBreaks)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
