#include "setup/CommandLine.h"

#include "platform/Processes.h"
#include "platform/SocketAnswers.h"

#include <QFile>
#include <QFileInfo>

namespace {

const char *const usage = R"(Usage: vorpa-setup [--help] [--version] [-platform NAME]

Opens the setup window of VORPA news filter in the working directory: it reads and writes
config.txt there, starts the filter engine and shows its logfile.txt.

  --help          show this text
  --version       show the version
  -platform NAME  Qt's window system (xcb, wayland, offscreen, ...); Qt's other options
                  are taken too
)";

// X11's first TCP port, display 0's; display n listens on this plus n.
constexpr quint16 xTcpPortBase = 6000;
// A display server on another machine that does not answer within this is taken for none.
constexpr int tcpAnswerMs = 5000;

// The value of one of Qt's command-line options ("-display :1"), or nothing.
std::optional<QString> optionValue(const QStringList &arguments, const QString &option)
{
    const qsizetype at = arguments.indexOf(option);
    if (at >= 0 && at + 1 < arguments.size())
        return arguments[at + 1];
    return std::nullopt;
}

// The window systems Qt is told to try, by -platform or QT_QPA_PLATFORM, in order: their names
// without options. Empty when Qt chooses.
QStringList chosenPlatforms(const QStringList &arguments, const std::function<QString(const char *)> &environmentValue)
{
    const QString list =
        optionValue(arguments, QStringLiteral("-platform")).value_or(environmentValue("QT_QPA_PLATFORM"));
    QStringList platforms;
    for (const QString &platform : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        platforms += platform.section(QLatin1Char(':'), 0, 0);
    return platforms;
}

// Whether an X server answers on the display a DISPLAY value names, as libxcb reaches it:
// [protocol/][host]:number[.screen]. No host (or "unix") is the local server's socket, in the
// abstract namespace or as a file, and then TCP on this machine; a host is TCP.
bool xDisplayAnswers(const QString &display)
{
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    QString host = display.left(colon);
    QString protocol;
    if (const qsizetype slash = host.indexOf(QLatin1Char('/')); slash >= 0) {
        protocol = host.left(slash);
        host = host.mid(slash + 1);
    }
    bool isNumber = false;
    const uint number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0).toUInt(&isNumber);
    if (!isNumber || number > quint16(~quint16(0)) - xTcpPortBase)
        return false;
    const auto port = quint16(xTcpPortBase + number);
    if (protocol == QLatin1String("unix")
        || ((host.isEmpty() || host == QLatin1String("unix")) && protocol.isEmpty())) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (unixSocketAnswers(socket, SocketNamespace::Abstract) || unixSocketAnswers(socket, SocketNamespace::Path))
            return true;
        if (!host.isEmpty() || !protocol.isEmpty())
            return false;
        host = QStringLiteral("localhost");
    }
    return tcpPortAnswers(host, port, tcpAnswerMs);
}

// Whether a Wayland compositor answers on the socket WAYLAND_DISPLAY names: a path, or a name in
// XDG_RUNTIME_DIR.
bool waylandDisplayAnswers(const QString &display, const QString &runtimeDirectory)
{
    if (display.startsWith(QLatin1Char('/')))
        return unixSocketAnswers(display, SocketNamespace::Path);
    return !runtimeDirectory.isEmpty()
           && unixSocketAnswers(runtimeDirectory + QLatin1Char('/') + display, SocketNamespace::Path);
}

// How to open the window on a virtual display: a build tree is run through the source's
// scripts/run, an installed program by its name. A build tree is known by its CMakeCache.txt,
// one folder above the program, which names the source folder.
QString virtualDisplayCommand(const QString &programDirectory)
{
    QFile cache(programDirectory + QStringLiteral("/../CMakeCache.txt"));
    if (!programDirectory.isEmpty() && cache.open(QIODevice::ReadOnly)) {
        const QByteArray sourceKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        while (!cache.atEnd()) {
            const QByteArray line = cache.readLine().trimmed();
            if (!line.startsWith(sourceKey))
                continue;
            const QFileInfo run(QFile::decodeName(line.mid(sourceKey.size())) + QStringLiteral("/scripts/run"));
            if (run.isFile() && run.isExecutable())
                return QStringLiteral("xvfb-run -a scripts/run");
            break;
        }
    }
    return QStringLiteral("xvfb-run -a vorpa-setup");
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
    // The desktop's window systems need a display; offscreen and the like do not, and Qt falls
    // back on one of them when it is in the list.
    QStringList platforms = chosenPlatforms(arguments, environmentValue);
    const bool qtChooses = platforms.isEmpty();
    if (qtChooses)
        platforms = {QStringLiteral("xcb"), QStringLiteral("wayland")};
    for (const QString &platform : platforms) {
        if (platform != QLatin1String("xcb") && platform != QLatin1String("wayland"))
            return std::nullopt;
    }
    // The displays the environment names for those systems, each with the test of its server.
    struct Display {
        QString variable;
        QString value;
        std::function<bool()> answers;
    };
    std::vector<Display> named;
    if (platforms.contains(QLatin1String("xcb"))) {
        const QString display =
            optionValue(arguments, QStringLiteral("-display")).value_or(environmentValue("DISPLAY"));
        if (!display.isEmpty())
            named.push_back({QStringLiteral("DISPLAY"), display, [display] { return xDisplayAnswers(display); }});
    }
    if (platforms.contains(QLatin1String("wayland"))) {
        const QString display = environmentValue("WAYLAND_DISPLAY");
        const QString runtimeDirectory = environmentValue("XDG_RUNTIME_DIR");
        // A compositor that starts a client hands it a connected socket in WAYLAND_SOCKET.
        if (!environmentValue("WAYLAND_SOCKET").isEmpty())
            return std::nullopt;
        if (!display.isEmpty()) {
            named.push_back({QStringLiteral("WAYLAND_DISPLAY"), display,
                             [display, runtimeDirectory] { return waylandDisplayAnswers(display, runtimeDirectory); }});
        }
    }
    // The advice reads the build tree's files: only when it is given.
    const auto hint = [] {
        return QStringLiteral("to try it on a machine without one: ")
               + virtualDisplayCommand(runningProgramDirectory());
    };
    if (named.empty()) {
        const QString unset = qtChooses || platforms.size() > 1
                                  ? QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")
                              : platforms.front() == QLatin1String("xcb")
                                  ? QStringLiteral("DISPLAY is not set")
                                  : QStringLiteral("WAYLAND_DISPLAY is not set");
        std::fprintf(err, "vorpa-setup: there is no display to open the window on (%s); %s\n", qPrintable(unset),
                     qPrintable(hint()));
        return 1;
    }
    QStringList silent;
    for (const Display &display : named) {
        if (display.answers())
            return std::nullopt;
        silent += QStringLiteral("%1=%2").arg(display.variable, display.value);
    }
    std::fprintf(err, "vorpa-setup: nothing answers on the display %s: no display server listens there; %s\n",
                 qPrintable(silent.join(QStringLiteral(" or "))), qPrintable(hint()));
    return 1;
}
