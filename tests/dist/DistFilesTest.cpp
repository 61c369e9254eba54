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
