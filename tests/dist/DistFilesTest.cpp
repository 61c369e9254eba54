// The files an installation adds beside the programs, judged by the tools that read them: the
// manual pages by groff, the menu entry by desktop-file-validate, the AppStream data by
// appstreamcli; and each page against its program's --help.

#include "tests/support/Command.h"
#include "tests/support/Python.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

using testing::IsEmpty;

namespace {

const std::string distDir = VORPA_DIST_SOURCE_DIR;

// The first group of every match of the pattern in the text.
std::set<std::string> matches(const QRegularExpression &pattern, const std::string &text)
{
    std::set<std::string> found;
    for (const QRegularExpressionMatch &match : pattern.globalMatch(QString::fromStdString(text)))
        found.insert(match.captured(1).toStdString());
    return found;
}

// The options a text names: "-s", "--from-name", never the hyphen of "e-mail" or a lone "-".
std::set<std::string> commandLineOptions(const std::string &text)
{
    return matches(QRegularExpression(R"((?<![\w-])(--?[A-Za-z][\w-]*))"), text);
}

std::string pagePath(const std::string &program)
{
    return distDir + "/man/" + program + ".1";
}

// The page as man shows it, in plain ASCII, with lines long enough that no word is broken.
std::string renderedPage(const std::string &program)
{
    const CommandResult groff = runCommand(
        "groff", {"-man", "-Tascii", "-P-cbou", "-rLL=2000n", "-rHY=0", QString::fromStdString(pagePath(program))});
    if (groff.exitCode != 0)
        throw std::runtime_error("groff cannot format " + pagePath(program) + ": " + groff.err);
    return groff.out;
}

// The text under a heading of a formatted page, up to the next heading.
std::string pageSection(const std::string &page, const std::string &heading)
{
    const QRegularExpression sectionPattern(
        QString::fromStdString("(?:^|\n)" + heading + "\n((?:(?:[^A-Z\n].*)?\n)*)"));
    const QRegularExpressionMatch section = sectionPattern.match(QString::fromStdString(page));
    return section.hasMatch() ? section.captured(1).toStdString() : std::string();
}

struct PageRow {
    const char *name;
    const char *program;
};

class ManualPageTest : public testing::TestWithParam<PageRow> {};

TEST_P(ManualPageTest, FormatsWithoutWarnings)
{
    const CommandResult groff = runCommand(
        "groff", {"-man", "-ww", "-z", "-Tutf8", QString::fromStdString(pagePath(GetParam().program))});
    EXPECT_EQ(groff.exitCode, 0);
    EXPECT_THAT(groff.err, IsEmpty());
}

TEST_P(ManualPageTest, NamesItsProgram)
{
    const std::string program = GetParam().program;
    EXPECT_THAT(pageSection(renderedPage(program), "NAME"), testing::StartsWith("       " + program + " - "));
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualPageTest,
                         testing::Values(PageRow{"launcher", "vorpa"}, PageRow{"setup", "vorpa-setup"},
                                         PageRow{"sendmail", "vorpa-sendmail"}, PageRow{"filter", "vorpa-filter"}),
                         RowName());

// A program's --help and the OPTIONS of its page name the same options.
struct HelpRow {
    const char *name;
    const char *program;
    const char *file; // the program as built
};

class HelpAgreesWithPageTest : public testing::TestWithParam<HelpRow> {};

TEST_P(HelpAgreesWithPageTest, NameTheSameOptions)
{
    const CommandResult help = runCommand(GetParam().file, {"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::set<std::string> inHelp = commandLineOptions(help.out);
    const std::set<std::string> inPage = commandLineOptions(pageSection(renderedPage(GetParam().program), "OPTIONS"));
    EXPECT_THAT(inHelp, testing::Contains("--help"));
    EXPECT_EQ(inPage, inHelp);
}

INSTANTIATE_TEST_SUITE_P(Programs, HelpAgreesWithPageTest,
                         testing::Values(HelpRow{"launcher", "vorpa", VORPA_DIST_SOURCE_DIR "/vorpa"},
                                         HelpRow{"setup", "vorpa-setup", VORPA_SETUP_PROGRAM},
                                         HelpRow{"sendmail", "vorpa-sendmail", VORPA_SENDMAIL_PROGRAM},
                                         HelpRow{"filter", "vorpa-filter", VORPA_FILTER_PROGRAM}),
                         RowName());

// What a program answers without doing its work: each prints the version of the package it
// belongs to, and the setup window without a display says so in one line instead of crashing.
struct AnswerRow {
    const char *name;
    const char *program;
    QStringList arguments;
    bool withoutDisplay;
    int exitCode;
    std::string out;
    std::string errStart;
};

class AnswerTest : public testing::TestWithParam<AnswerRow> {};

TEST_P(AnswerTest, AnswersWithoutAWindow)
{
    const AnswerRow &row = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (row.withoutDisplay) {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
    }
    const CommandResult result = runCommand(row.program, row.arguments, environment);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    EXPECT_EQ(result.out, row.out);
    EXPECT_THAT(result.err, testing::StartsWith(row.errStart));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), row.errStart.empty() ? 0 : 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AnswerTest,
    testing::Values(
        AnswerRow{"setup_version", VORPA_SETUP_PROGRAM, {"--version"}, true, 0, "vorpa-setup " VORPA_VERSION "\n", ""},
        AnswerRow{"sendmail_version",
                  VORPA_SENDMAIL_PROGRAM,
                  {"--version"},
                  false,
                  0,
                  "vorpa-sendmail " VORPA_VERSION "\n",
                  ""},
        AnswerRow{
            "filter_version", VORPA_FILTER_PROGRAM, {"--version"}, false, 0, "vorpa-filter " VORPA_VERSION "\n", ""},
        AnswerRow{"setup_without_display",
                  VORPA_SETUP_PROGRAM,
                  {},
                  true,
                  1,
                  "",
                  "vorpa-setup: there is no display to open the window on"},
        AnswerRow{"setup_wayland_without_display",
                  VORPA_SETUP_PROGRAM,
                  {"-platform", "wayland"},
                  true,
                  1,
                  "",
                  "vorpa-setup: there is no display to open the window on"}),
    RowName());

// The setup window's advice without a display fits where it runs: from the build tree through
// the source's scripts/run, installed (here a copy of the program far from any build tree) by
// its name.
struct HintRow {
    const char *name;
    bool installed;
    std::string hint;
};

class VirtualDisplayHintTest : public testing::TestWithParam<HintRow> {};

TEST_P(VirtualDisplayHintTest, NamesTheCommandThatWorksThere)
{
    const TempDir directory;
    std::filesystem::path program = VORPA_SETUP_PROGRAM;
    if (GetParam().installed) {
        std::filesystem::create_directory(directory.path() / "bin");
        std::filesystem::copy_file(program, directory.path() / "bin" / "vorpa-setup");
        program = directory.path() / "bin" / "vorpa-setup";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    const CommandResult result = runCommand(QString::fromStdString(program.string()), {}, environment);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, testing::EndsWith("to try it on a machine without one: " + GetParam().hint + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Places, VirtualDisplayHintTest,
                         testing::Values(HintRow{"build_tree", false, "xvfb-run -a scripts/run"},
                                         HintRow{"installed", true, "xvfb-run -a vorpa-setup"}),
                         RowName());

// A display that the environment names but where no server listens: one line naming it, and no
// abort from Qt. {X} stands for an X display number nothing listens on (neither its local
// sockets nor its TCP port), {RUN} for an empty runtime folder.
struct SilentDisplayRow {
    const char *name;
    QStringList arguments;
    std::vector<std::pair<QString, QString>> environment;
    std::string err;
};

class SilentDisplayTest : public testing::TestWithParam<SilentDisplayRow> {};

// An X display number whose server would be unreachable: no socket file, no abstract socket,
// nothing on its TCP port.
int silentXDisplay()
{
    const std::string sockets = TempDir::readFile("/proc/net/unix");
    const std::string listeners = TempDir::readFile("/proc/net/tcp") + TempDir::readFile("/proc/net/tcp6");
    for (int number = 90; number < 200; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // A listening TCP port: ":<port in hex> 00000000:0000 0A" in the table of the kernel.
        const QRegularExpression tcpListener(
            QStringLiteral(":%1 [0-9A-F:]+ 0A ").arg(6000 + number, 4, 16, QLatin1Char('0')).toUpper());
        if (!std::filesystem::exists(socket) && sockets.find(socket + "\n") == std::string::npos
            && !tcpListener.match(QString::fromStdString(listeners)).hasMatch())
            return number;
    }
    throw std::runtime_error("no free X display number from 90 to 199");
}

TEST_P(SilentDisplayTest, SaysNothingAnswersThere)
{
    const TempDir runtime;
    const QString x = QString::number(silentXDisplay());
    const auto filled = [&](QString text) {
        return text.replace(QStringLiteral("{X}"), x)
            .replace(QStringLiteral("{RUN}"), QString::fromStdString(runtime.path().string()));
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    for (const auto &[name, value] : GetParam().environment)
        environment.insert(name, filled(value));
    QStringList arguments;
    for (const QString &argument : GetParam().arguments)
        arguments += filled(argument);
    const CommandResult result = runCommand(VORPA_SETUP_PROGRAM, arguments, environment);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, filled(QString::fromStdString(GetParam().err)).toStdString()
                              + "; to try it on a machine without one: xvfb-run -a scripts/run\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Displays, SilentDisplayTest,
    testing::Values(
        SilentDisplayRow{"x_local",
                         {},
                         {{"DISPLAY", ":{X}"}},
                         "vorpa-setup: nothing answers on the display DISPLAY=:{X}: no display server listens there"},
        SilentDisplayRow{"x_screen_over_tcp",
                         {},
                         {{"DISPLAY", "127.0.0.1:{X}.0"}},
                         "vorpa-setup: nothing answers on the display DISPLAY=127.0.0.1:{X}.0: no display server "
                         "listens there"},
        SilentDisplayRow{"x_by_option",
                         {"-display", ":{X}"},
                         {{"DISPLAY", ":0"}},
                         "vorpa-setup: nothing answers on the display DISPLAY=:{X}: no display server listens there"},
        SilentDisplayRow{"x_not_a_display",
                         {},
                         {{"DISPLAY", "nonsense"}},
                         "vorpa-setup: nothing answers on the display DISPLAY=nonsense: no display server listens "
                         "there"},
        SilentDisplayRow{"wayland_name",
                         {"-platform", "wayland"},
                         {{"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_RUNTIME_DIR", "{RUN}"}},
                         "vorpa-setup: nothing answers on the display WAYLAND_DISPLAY=wayland-none: no display server "
                         "listens there"},
        SilentDisplayRow{"wayland_path",
                         {},
                         {{"WAYLAND_DISPLAY", "{RUN}/wayland-none"}},
                         "vorpa-setup: nothing answers on the display WAYLAND_DISPLAY={RUN}/wayland-none: no display "
                         "server listens there"},
        SilentDisplayRow{"both",
                         {},
                         {{"DISPLAY", ":{X}"}, {"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_RUNTIME_DIR", "{RUN}"}},
                         "vorpa-setup: nothing answers on the display DISPLAY=:{X} or WAYLAND_DISPLAY=wayland-none: no "
                         "display server listens there"},
        SilentDisplayRow{"xcb_without_display",
                         {"-platform", "xcb"},
                         {{"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_RUNTIME_DIR", "{RUN}"}},
                         "vorpa-setup: there is no display to open the window on (DISPLAY is not set)"}),
    RowName());

TEST(DesktopEntryTest, PassesDesktopFileValidate)
{
    const CommandResult validate = runCommand("desktop-file-validate",
                                              {QString::fromStdString(distDir + "/vorpa.desktop")});
    EXPECT_EQ(validate.exitCode, 0);
    EXPECT_THAT(validate.out + validate.err, IsEmpty());
}

// AppStream 1.0 asks for the developer (a <developer> with an id and a name) and says so as an
// info when there is none; the validator of AppStream 0.16 (Debian 12) does not know that tag
// yet and says so as an info too, which is then the one line allowed.
TEST(AppStreamDataTest, PassesAppstreamcliValidate)
{
    const CommandResult validate = runCommand("appstreamcli", {"validate", "--no-net", VORPA_METAINFO});
    EXPECT_EQ(validate.exitCode, 0) << validate.out << validate.err;
    QString findings = QString::fromStdString(validate.out);
    const CommandResult version = runCommand("appstreamcli", {"--version"});
    ASSERT_EQ(version.exitCode, 0) << version.err;
    if (QString::fromStdString(version.out).contains(QRegularExpression(R"(version:? 0\.)")))
        findings.remove(QRegularExpression(R"((?:^|\n)I: [^:\n]+:\d+: unknown-tag developer(?=\n))"));
    EXPECT_THAT(findings.toStdString(), testing::Not(testing::ContainsRegex("(^|\n)[EWI]: "))) << validate.out;
}

TEST(AppStreamDataTest, ShowsTheReadmesPictures)
{
    const std::set<std::string> inReadme = matches(QRegularExpression(R"(\]\(docs/([^)/]+\.png)\))"),
                                                   TempDir::readFile(std::string(VORPA_SOURCE_DIR) + "/README.md"));
    const std::set<std::string> inMetainfo = matches(QRegularExpression(R"(<image>[^<]*/([^/<]+\.png)</image>)"),
                                                     TempDir::readFile(VORPA_METAINFO));
    EXPECT_THAT(inReadme, testing::Not(IsEmpty()));
    EXPECT_EQ(inMetainfo, inReadme);
}

TEST(IconTest, IsAnSvgDocument)
{
    const std::string root = runPython("import sys, xml.etree.ElementTree as tree\n"
                                       "print(tree.parse(sys.argv[1]).getroot().tag)\n",
                                       {}, {QString::fromStdString(distDir + "/vorpa.svg")});
    EXPECT_EQ(root, "{http://www.w3.org/2000/svg}svg\n");
}

} // namespace
