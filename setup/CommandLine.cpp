#include "setup/CommandLine.h"

namespace {

const char *const usage = R"(Usage: vorpa-setup [--help] [--version] [-platform NAME]

Opens the setup window of VORPA news filter in the working directory: it reads and writes
config.txt there, starts the filter engine and shows its logfile.txt.

  --help          show this text
  --version       show the version
  -platform NAME  Qt's window system (xcb, wayland, offscreen, ...); Qt's other options
                  are taken too
)";

// The window system Qt is told to use, by -platform or QT_QPA_PLATFORM: its name without
// options, the first of a list. Empty when Qt chooses.
QString chosenPlatform(const QStringList &arguments, const std::function<QString(const char *)> &environmentValue)
{
    QString platform = environmentValue("QT_QPA_PLATFORM");
    const qsizetype option = arguments.indexOf(QStringLiteral("-platform"));
    if (option >= 0 && option + 1 < arguments.size())
        platform = arguments[option + 1];
    return platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
}

} // namespace

std::optional<int> answerWithoutWindow(const QStringList &arguments,
                                       const std::function<QString(const char *)> &environmentValue, std::FILE *out,
                                       std::FILE *err)
{
    if (arguments.contains(QStringLiteral("--help"))) {
        std::fputs(usage, out);
        return 0;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        std::fputs("vorpa-setup " VORPA_VERSION "\n", out);
        return 0;
    }
    // The desktop's window systems need a display; offscreen and the like do not.
    const QString platform = chosenPlatform(arguments, environmentValue);
    const bool needsDisplay = platform.isEmpty() || platform == QLatin1String("xcb")
                              || platform == QLatin1String("wayland");
    if (needsDisplay && environmentValue("DISPLAY").isEmpty() && environmentValue("WAYLAND_DISPLAY").isEmpty()) {
        std::fputs("vorpa-setup: there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY "
                   "is set); to try it on a machine without one: xvfb-run vorpa-setup\n",
                   err);
        return 1;
    }
    return std::nullopt;
}
