// vorpa.ini as the engine and the window read it, and the window's save of its keys, which keeps
// every other line of the file.

#include "enginefiles/IniSettings.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// A relative path: it names the same file as the writeFile and readFile calls below that pass
// IniSettings::fileName.
const QString iniFile = QString::fromLatin1(IniSettings::fileName);

} // namespace

struct IniReadCase {
    const char *name;
    std::string file; // empty: no vorpa.ini at all
    IniSettings::Delivery delivery;
    int eachLimit;
    std::string problem; // the one line for the log; empty: none
};

// Each row gets its own TempDir for the length of the test, so no row sees another row's
// vorpa.ini.
class IniReadTest : public ::testing::TestWithParam<IniReadCase> {
protected:
    TempDir directory;
};

// When row.file is empty, no file is written, so reading a vorpa.ini that does not exist is tested
// too. A row passes only with no problems, or with exactly one whose text matches in full.
TEST_P(IniReadTest, ReadsTheValueOrTheDefaultWithAProblem)
{
    const IniReadCase &row = GetParam();
    if (!row.file.empty())
        TempDir::writeFile(IniSettings::fileName, row.file);
    const IniSettings settings = IniSettings::read(iniFile);
    EXPECT_EQ(settings.mail.delivery, row.delivery);
    EXPECT_EQ(settings.mail.eachLimit, row.eachLimit);
    if (row.problem.empty()) {
        EXPECT_TRUE(settings.problems.isEmpty()) << settings.problems.join('\n').toStdString();
    } else {
        ASSERT_EQ(settings.problems.size(), 1);
        EXPECT_EQ(settings.problems.front().toStdString(), row.problem);
    }
}

using Delivery = IniSettings::Delivery;

// Defaults are Each and 50. Values are trimmed and compared without case ("delivery = Digest "). A
// bad value falls back to its own key's default while the other key is still read: bad_delivery
// keeps the limit of 3, and negative_limit keeps Digest. A comma makes no list, and 0 is a valid
// limit, while an empty value, letters, a negative number or one beyond int each give 50 and a
// problem naming the file, the section, the key, the quoted value and the default used.
INSTANTIATE_TEST_SUITE_P(
    Values, IniReadTest,
    ::testing::Values(
        IniReadCase{"no_file", "", Delivery::Each, 50, ""},
        IniReadCase{"no_mail_section", "[notify]\nmailed=true\n", Delivery::Each, 50, ""},
        IniReadCase{"each", "[mail]\ndelivery=each\neach-limit=7\n", Delivery::Each, 7, ""},
        IniReadCase{"digest", "[mail]\ndelivery=digest\n", Delivery::Digest, 50, ""},
        IniReadCase{"digest_in_capitals_with_blanks", "[mail]\ndelivery = Digest \n", Delivery::Digest, 50, ""},
        IniReadCase{"limit_zero", "[mail]\neach-limit=0\n", Delivery::Each, 0, ""},
        IniReadCase{"bad_delivery", "[mail]\ndelivery=weekly\neach-limit=3\n", Delivery::Each, 3,
                    "vorpa.ini: [mail] delivery \"weekly\" is not each or digest; each is used"},
        IniReadCase{"delivery_with_a_comma", "[mail]\ndelivery=each, digest\n", Delivery::Each, 50,
                    "vorpa.ini: [mail] delivery \"each, digest\" is not each or digest; each is used"},
        IniReadCase{"negative_limit", "[mail]\ndelivery=digest\neach-limit=-1\n", Delivery::Digest, 50,
                    "vorpa.ini: [mail] each-limit \"-1\" is not a whole number of 0 or more; 50 is used"},
        IniReadCase{"limit_of_letters", "[mail]\neach-limit=abc\n", Delivery::Each, 50,
                    "vorpa.ini: [mail] each-limit \"abc\" is not a whole number of 0 or more; 50 is used"},
        IniReadCase{"empty_limit", "[mail]\neach-limit=\n", Delivery::Each, 50,
                    "vorpa.ini: [mail] each-limit \"\" is not a whole number of 0 or more; 50 is used"},
        IniReadCase{"limit_beyond_int", "[mail]\neach-limit=99999999999\n", Delivery::Each, 50,
                    "vorpa.ini: [mail] each-limit \"99999999999\" is not a whole number of 0 or more; 50 is used"}),
    RowName());

TEST(IniSettingsTest, OtherSectionsAreReadBesideTheMailKeys)
{
    const TempDir directory;
    TempDir::writeFile(IniSettings::fileName,
                       "[notify]\nmailed=true\n[mail]\ndelivery=digest\n[filters]\nfollow-replies=true\n");
    const IniSettings settings = IniSettings::read(iniFile);
    EXPECT_TRUE(settings.notifyMailed);
    EXPECT_TRUE(settings.followReplies);
    EXPECT_EQ(settings.mail.delivery, Delivery::Digest);
    // Reading a file that does not exist gives followReplies false.
    EXPECT_FALSE(IniSettings::read(QStringLiteral("missing.ini")).followReplies);
}

// What the window saves: its two keys in [mail] and its one in [filters], each in place of its
// old line or else at the end of its section, and every other line as it stood.
struct IniSaveCase {
    const char *name;
    std::string before; // empty: no vorpa.ini yet
    // The exact bytes vorpa.ini must hold after the save.
    std::string after;
};

class IniSaveTest : public ::testing::TestWithParam<IniSaveCase> {
protected:
    TempDir directory;
};

// The values saved are Digest with a limit of 12 and followReplies true. After the save, the file
// must match byte for byte, and reading it back must give the same Shown with no problems.
TEST_P(IniSaveTest, WritesTheShownKeysAndKeepsEveryOtherLine)
{
    const IniSaveCase &row = GetParam();
    if (!row.before.empty())
        TempDir::writeFile(IniSettings::fileName, row.before);
    const IniSettings::Shown shown{{Delivery::Digest, 12}, true};
    const std::optional<QString> failure = IniSettings::save(iniFile, shown);
    // save returns nothing on success and the failure text otherwise; the text is printed only if
    // there is one.
    ASSERT_FALSE(failure) << failure->toStdString();
    EXPECT_EQ(TempDir::readFile(IniSettings::fileName), row.after);
    const IniSettings read = IniSettings::read(iniFile);
    EXPECT_EQ(read.shown(), shown);
    EXPECT_TRUE(read.problems.isEmpty());
}

// A new file gets [mail], then a blank line, then [filters]. A missing section is appended after a
// blank line, and a last line without an LF gets one. A key is rewritten in place without blanks
// around '=', even when its old value was bad, and comments, other keys and blank lines stay. A
// missing key goes after the last line of its section that is not blank, in the first section of
// that name. A key outside its section is left alone. For a key given twice, the first line is
// replaced and every later one is removed, even in a repeated section. Lines with CR LF keep it,
// and new lines use LF alone.
INSTANTIATE_TEST_SUITE_P(
    Files, IniSaveTest,
    ::testing::Values(
        IniSaveCase{"no_file", "", "[mail]\ndelivery=digest\neach-limit=12\n\n[filters]\nfollow-replies=true\n"},
        IniSaveCase{"other_sections_only", "; the user's note\n[notify]\nmailed=true\n[filters]\nfollow-replies=false",
                    "; the user's note\n[notify]\nmailed=true\n[filters]\nfollow-replies=true\n\n[mail]\n"
                    "delivery=digest\neach-limit=12\n"},
        IniSaveCase{"keys_replaced_in_place",
                    "[mail]\n; how mail goes\ndelivery = each\noauth2-command=token-tool\neach-limit=abc\n\n"
                    "[filters]\nfollow-replies = no\n[notify]\nmailed=true\n",
                    "[mail]\n; how mail goes\ndelivery=digest\noauth2-command=token-tool\neach-limit=12\n\n"
                    "[filters]\nfollow-replies=true\n[notify]\nmailed=true\n"},
        IniSaveCase{"missing_keys_after_each_sections_lines",
                    "[filters]\n; replies too\n\n[notify]\nmailed=false\n[mail]\noauth2-command=token-tool\n\n"
                    "[notify]\nmailed=true\n",
                    "[filters]\n; replies too\nfollow-replies=true\n\n[notify]\nmailed=false\n[mail]\n"
                    "oauth2-command=token-tool\ndelivery=digest\neach-limit=12\n\n[notify]\nmailed=true\n"},
        IniSaveCase{"key_of_another_section_kept", "follow-replies=false\n[mail]\nfollow-replies=false\n",
                    "follow-replies=false\n[mail]\nfollow-replies=false\ndelivery=digest\neach-limit=12\n\n"
                    "[filters]\nfollow-replies=true\n"},
        IniSaveCase{"second_line_of_a_key_goes",
                    "[mail]\ndelivery=each\ndelivery=digest\n[filters]\nfollow-replies=false\n[mail]\neach-limit=3\n"
                    "[filters]\nfollow-replies=false\n",
                    "[mail]\ndelivery=digest\n[filters]\nfollow-replies=true\n[mail]\neach-limit=12\n[filters]\n"},
        IniSaveCase{"crlf_lines_kept", "[notify]\r\nmailed=true\r\n",
                    "[notify]\r\nmailed=true\r\n\n[mail]\n"
                    "delivery=digest\neach-limit=12\n\n[filters]\nfollow-replies=true\n"}),
    RowName());

// A directory where the file should be makes save fail. The failure text names the path, and no
// Shown values are needed for that.
TEST(IniSettingsTest, SaveIntoADirectoryFailsAndSaysWhy)
{
    const TempDir directory;
    std::filesystem::create_directory(IniSettings::fileName);
    const std::optional<QString> failure = IniSettings::save(iniFile, {});
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->indexOf(iniFile), -1) << failure->toStdString();
}

// [mail] login and oauth2-command: the command as the user wrote it, whatever QSettings would
// make of its quotes, commas and backslashes.
struct IniLoginCase {
    const char *name;
    std::string file;
    IniSettings::LoginKind kind;
    std::string command;
    std::string problem; // empty: none
};

class IniLoginTest : public ::testing::TestWithParam<IniLoginCase> {
protected:
    TempDir directory;
};

// The file is always written; each row checks the login kind, the command read verbatim, and at
// most one problem.
TEST_P(IniLoginTest, ReadsHowTheEngineLogsIn)
{
    const IniLoginCase &row = GetParam();
    TempDir::writeFile(IniSettings::fileName, row.file);
    const IniSettings settings = IniSettings::read(iniFile);
    EXPECT_EQ(settings.mailLogin.kind, row.kind);
    EXPECT_EQ(settings.mailLogin.oauth2Command.toStdString(), row.command);
    if (row.problem.empty()) {
        EXPECT_TRUE(settings.problems.isEmpty()) << settings.problems.join('\n').toStdString();
    } else {
        ASSERT_EQ(settings.problems.size(), 1);
        EXPECT_EQ(settings.problems.front().toStdString(), row.problem);
    }
}

using LoginKind = IniSettings::LoginKind;

// Without login keys the kind is Password. An oauth2-command alone makes the kind TokenCommand,
// and its value is taken with only the blanks around '=' trimmed, keeping quotes, commas and
// backslashes. The login value ignores case. login=password still reads the command. A command in
// [notify] does not count, so login=oauth2-command falls back to Password with a problem. An
// unknown login falls back to Password, but the command is still read.
INSTANTIATE_TEST_SUITE_P(
    Files, IniLoginTest,
    ::testing::Values(
        IniLoginCase{"no_login_keys", "[mail]\ndelivery=digest\n", LoginKind::Password, "", ""},
        IniLoginCase{"a_command_alone_is_the_login",
                     "[mail]\noauth2-command = sh -c \"pass show 'mail/token', \\\"x\\\"\" ; a\\b\n",
                     LoginKind::TokenCommand, "sh -c \"pass show 'mail/token', \\\"x\\\"\" ; a\\b", ""},
        IniLoginCase{"online_account_in_capitals", "[mail]\nlogin=Online-Account\n", LoginKind::OnlineAccount, "", ""},
        IniLoginCase{"password_keeps_the_command", "[mail]\nlogin=password\noauth2-command=token-tool\n",
                     LoginKind::Password, "token-tool", ""},
        IniLoginCase{"command_of_another_section",
                     "[notify]\noauth2-command=token-tool\n[mail]\nlogin=oauth2-command\n", LoginKind::Password, "",
                     "vorpa.ini: [mail] login \"oauth2-command\" is not usable without an oauth2-command; password "
                     "is used"},
        IniLoginCase{"unknown_login", "[mail]\nlogin=kerberos\noauth2-command=token-tool\n", LoginKind::Password,
                     "token-tool",
                     "vorpa.ini: [mail] login \"kerberos\" is not password, online-account or oauth2-command; "
                     "password is used"}),
    RowName());

// saveMailLogin puts login and oauth2-command at the end of [mail], after the comment "; mine",
// and keeps the rest of the file. The LF in the command is written as a blank, so the command
// stays on one line and reads back with that blank.
TEST(IniSettingsTest, TheLoginIsSavedBesideTheShownKeysAndReadBackAsWritten)
{
    const TempDir directory;
    TempDir::writeFile(IniSettings::fileName, "[mail]\ndelivery=digest\n; mine\n[notify]\nmailed=true\n");
    const IniSettings::MailLogin login{LoginKind::TokenCommand, QStringLiteral("helper --user \"a, b\" \\x\nrm -rf ~")};
    ASSERT_FALSE(IniSettings::saveMailLogin(iniFile, login));
    EXPECT_EQ(TempDir::readFile(IniSettings::fileName),
              "[mail]\ndelivery=digest\n; mine\nlogin=oauth2-command\noauth2-command=helper --user \"a, b\" \\x rm -rf "
              "~\n[notify]\nmailed=true\n");
    const IniSettings read = IniSettings::read(iniFile);
    EXPECT_EQ(read.mailLogin.kind, LoginKind::TokenCommand);
    EXPECT_EQ(read.mailLogin.oauth2Command, QStringLiteral("helper --user \"a, b\" \\x rm -rf ~"));
    EXPECT_EQ(read.mail.delivery, Delivery::Digest);
    EXPECT_TRUE(read.notifyMailed);

    // Saving again with only the kind changed keeps the command; a failed save would return its
    // text and fail the assert.
    ASSERT_FALSE(IniSettings::saveMailLogin(iniFile, {LoginKind::OnlineAccount, read.mailLogin.oauth2Command}));
    EXPECT_EQ(IniSettings::read(iniFile).mailLogin,
              (IniSettings::MailLogin{LoginKind::OnlineAccount, read.mailLogin.oauth2Command}));
}
