// Writing a login into a netrc file: only the host's entry changes, and the reader takes back
// what was written.

#include "netrc/NetrcWriter.h"
#include "netrc/Netrc.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// One rewrite: before is the file's text, login and password are stored for host h, and after is
// the exact text expected back, byte for byte.
struct WriteCase {
    const char *name;
    QByteArray before;
    QString login;
    QString password;
    QByteArray after;
};

class NetrcWriterTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(NetrcWriterTest, SetsOnlyTheHostsEntry)
{
    const WriteCase &row = GetParam();
    // withNetrcLogin works on bytes only. The result is then read back with findNetrcLogin, so
    // each row checks both the exact text and that the reader gets back what was written.
    const QByteArray written = withNetrcLogin(row.before, u"h"_s, row.login, row.password);
    // Rows where a keyword lacks its value show where insertion lands: for "machine a login x
    // password" the new entry is put before the dangling password, which moves to a line of its
    // own after it.
    EXPECT_EQ(written, row.after);
    // In entry_whose_value_opens_a_body, h's own entry is left as it is, and the new entry is
    // inserted ahead of it, where the reader meets it first.
    const std::optional<NetrcLogin> found = findNetrcLogin(written, u"h"_s);
    // CRLF line ends in the file are used for the new line too, and an account value of a replaced
    // entry goes with it.
    ASSERT_TRUE(found.has_value());
    // Values are quoted when needed: a blank, a quote, a backslash, a newline, a tab, a leading #
    // or an empty password gets double quotes with backslash escapes, so a b"c\d is written as "a
    // b\"c\\d". UTF-8 text such as pässwörd is written as its raw bytes, unquoted.
    EXPECT_EQ(found->login, row.login);
    EXPECT_EQ(found->password, row.password);
}

// In entry_over_lines_replaced, the entry for H spread over three lines matches h regardless of
// letter case and becomes one line, while the comment, the blank lines and the other entries stay.
// A new entry goes at the end, after a newline if the last line lacks one, and after a blank line
// if a macro body is open, or just before a default entry. In keyword_as_a_value_is_no_entry,
// "machine h" is the value of login, so h has no entry and one is appended.
INSTANTIATE_TEST_SUITE_P(
    Files, NetrcWriterTest,
    ::testing::Values(
        WriteCase{"empty_file", "", u"ann"_s, u"pw"_s, "machine h login ann password pw\n"},
        WriteCase{"added_after_a_last_line_without_end", "machine a login x password y", u"ann"_s, u"pw"_s,
                  "machine a login x password y\nmachine h login ann password pw\n"},
        WriteCase{"entry_over_lines_replaced",
                  "# mine\nmachine a login x password y\n\nmachine H\n  login old\n  password old\n\n"
                  "machine b login z password w\n",
                  u"ann"_s, u"pw"_s,
                  "# mine\nmachine a login x password y\n\nmachine h login ann password pw\n\n"
                  "machine b login z password w\n"},
        WriteCase{"only_the_first_entry_replaced", "machine h login one password 1\nmachine h login two password 2\n",
                  u"ann"_s, u"pw"_s, "machine h login ann password pw\nmachine h login two password 2\n"},
        WriteCase{"added_before_the_default", "machine a login x password y\ndefault login anon password guest\n",
                  u"ann"_s, u"pw"_s,
                  "machine a login x password y\nmachine h login ann password pw\ndefault login anon password guest\n"},
        WriteCase{"macro_body_untouched",
                  "macdef init\nmachine h login evil password bad\n\nmachine h login o password o\n", u"ann"_s, u"pw"_s,
                  "macdef init\nmachine h login evil password bad\n\nmachine h login ann password pw\n"},
        WriteCase{"entry_before_a_macro", "machine h login o password o\nmacdef x\nmachine h\n\n", u"ann"_s, u"pw"_s,
                  "machine h login ann password pw\nmacdef x\nmachine h\n\n"},
        WriteCase{"added_after_a_macro_body", "machine a login x password y\nmacdef init\ncd /pub", u"ann"_s, u"pw"_s,
                  "machine a login x password y\nmacdef init\ncd /pub\n\nmachine h login ann password pw\n"},
        WriteCase{"keyword_as_a_value_is_no_entry", "machine a login machine h password x\n", u"ann"_s, u"pw"_s,
                  "machine a login machine h password x\nmachine h login ann password pw\n"},
        WriteCase{"added_before_a_keyword_without_value", "machine a login x password", u"ann"_s, u"pw"_s,
                  "machine a login x machine h login ann password pw\npassword"},
        WriteCase{"added_after_a_body_begun_by_a_value", "machine a password macdef\ncd /pub", u"ann"_s, u"pw"_s,
                  "machine a password macdef\ncd /pub\n\nmachine h login ann password pw\n"},
        // The value "macdef" of host's entry opened a body; replacing the entry would make the
        // body's "password y" the entry's.
        WriteCase{"entry_whose_value_opens_a_body", "machine h login macdef i password y\n\n", u"ann"_s, u"pw"_s,
                  "machine h login ann password pw\nmachine h login macdef i password y\n\n"},
        WriteCase{"crlf_lines_kept", "machine h login o password o\r\nmachine b login z password w\r\n", u"ann"_s,
                  u"pw"_s, "machine h login ann password pw\r\nmachine b login z password w\r\n"},
        WriteCase{"account_dropped_with_its_entry", "machine h login o password o account acc\nmachine b\n", u"ann"_s,
                  u"pw"_s, "machine h login ann password pw\nmachine b\n"},
        WriteCase{"password_with_blank_quote_and_backslash", "", u"ann"_s, u"a b\"c\\d"_s,
                  "machine h login ann password \"a b\\\"c\\\\d\"\n"},
        WriteCase{"password_with_line_end_and_tab", "", u"ann"_s, u"a\nb\tc"_s,
                  "machine h login ann password \"a\\nb\\tc\"\n"},
        WriteCase{"password_like_a_comment", "", u"ann"_s, u"#pw"_s, "machine h login ann password \"#pw\"\n"},
        WriteCase{"empty_password", "", u"ann@example.net"_s, QString(),
                  "machine h login ann@example.net password \"\"\n"},
        WriteCase{"utf8_password", "", u"ann"_s, u"pässwörd"_s,
                  "machine h login ann password p\xc3\xa4ssw\xc3\xb6rd\n"}),
    RowName());

// ~/.netrc itself: created for its owner alone; an existing file keeps its mode and its other
// entries.
class NetrcFileWriteTest : public ::testing::Test {
protected:
    // Each test gets its own empty HOME, and the previous value is kept to be put back. m_home is
    // declared before m_previousHome, so it exists when the constructor body reads its path.
    NetrcFileWriteTest()
        : m_previousHome(qgetenv("HOME"))
    {
        qputenv("HOME", QByteArray::fromStdString(m_home.path().string()));
    }
    // Restoring in the destructor also runs when a test ends early on a failed assert.
    ~NetrcFileWriteTest() override { qputenv("HOME", m_previousHome); }

    std::filesystem::path netrc() const { return m_home.path() / ".netrc"; }

private:
    TempDir m_home;
    QByteArray m_previousHome;
};

TEST_F(NetrcFileWriteTest, NewFileIsTheOwnersAlone)
{
    // An empty QString from storeNetrcLogin means success; failures come back as words.
    EXPECT_EQ(storeNetrcLogin(u"news.example"_s, u"ann"_s, u"s3cret"_s), QString());
    EXPECT_EQ(TempDir::readFile(netrc()), "machine news.example login ann password s3cret\n");
    using std::filesystem::perms;
    // A file created by the store has mode 0600, so the reader below does not flag it.
    EXPECT_EQ(std::filesystem::status(netrc()).permissions(), perms::owner_read | perms::owner_write);
    const std::optional<NetrcLogin> found = findNetrcLogin(u"news.example"_s);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->password, u"s3cret"_s);
    EXPECT_FALSE(found->readableByOthers);
}

TEST_F(NetrcFileWriteTest, ExistingFileBecomesTheOwnersAloneAndKeepsOtherEntries)
{
    TempDir::writeFile(netrc(), "# hand-written\nmachine other login x password y\nmachine news.example login ann "
                                "password old\n");
    using std::filesystem::perms;
    // The mode is 0664 before the store. Afterwards the file is 0600, and the comment and the
    // other entry are kept; only the host's password changes.
    std::filesystem::permissions(netrc(), perms::owner_read | perms::owner_write | perms::group_read
                                              | perms::group_write | perms::others_read);
    EXPECT_EQ(storeNetrcLogin(u"news.example"_s, u"ann"_s, u"s3cret"_s), QString());
    EXPECT_EQ(TempDir::readFile(netrc()),
              "# hand-written\nmachine other login x password y\nmachine news.example login "
              "ann password s3cret\n");
    EXPECT_EQ(std::filesystem::status(netrc()).permissions(), perms::owner_read | perms::owner_write);
}

// What the user is asked before a store: the file's state and the host's other login, if any;
// the `default` entry is no login of the host's.
TEST_F(NetrcFileWriteTest, PlanNamesTheHostsOtherLoginAndTheFilesReaders)
{
    // With no .netrc yet, the plan reports no file and no other login, and the question says the
    // file will be created readable only by the user.
    const NetrcStorePlan none = planNetrcLogin(u"news.example"_s, u"ann"_s);
    EXPECT_FALSE(none.fileExists);
    EXPECT_FALSE(none.otherLogin.has_value());
    EXPECT_EQ(netrcStoreQuestion(u"news.example"_s, none),
              u"The password would be written into ~/.netrc in plain text. ~/.netrc is your file, read by curl, ftp, "
              "git and other programs. It will be created, readable only by you.\n\nStore the login for news.example "
              "in ~/.netrc?"_s);

    // The entry written as News.Example matches news.example regardless of case and holds bob, so
    // storing ann names bob as the other login. Storing bob itself names none. smtp.example has
    // only the default entry, which does not count as its login.
    TempDir::writeFile(netrc(), "machine News.Example login bob password b\ndefault login anon password guest\n");
    using std::filesystem::perms;
    std::filesystem::permissions(netrc(), perms::owner_read | perms::owner_write | perms::group_read);
    const NetrcStorePlan other = planNetrcLogin(u"news.example"_s, u"ann"_s);
    EXPECT_TRUE(other.fileExists);
    EXPECT_TRUE(other.readableByOthers);
    EXPECT_EQ(other.otherLogin, std::optional<QString>(u"bob"_s));
    EXPECT_TRUE(other.error.isEmpty());
    EXPECT_FALSE(planNetrcLogin(u"news.example"_s, u"bob"_s).otherLogin.has_value());
    EXPECT_FALSE(planNetrcLogin(u"smtp.example"_s, u"ann"_s).otherLogin.has_value());
}

// An entry for the host that names another login is replaced only when it is the one the user
// agreed to replace; else the file stays as it was.
struct ReplaceCase {
    // login is what is stored, replacedLogin is the other login the user agreed to replace (empty
    // for none), and stored says whether the file must change.
    const char *name;
    QString login;
    QString replacedLogin;
    bool stored;
};

class NetrcReplaceTest
    : public NetrcFileWriteTest
    , public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(NetrcReplaceTest, AnotherLoginIsReplacedOnlyWhenAgreed)
{
    const ReplaceCase &row = GetParam();
    const std::string before = "machine h login bob password b\n";
    TempDir::writeFile(netrc(), before);
    // The fourth argument carries the consent; before every row the file holds bob for h.
    const QString error = storeNetrcLogin(u"h"_s, row.login, u"new"_s, row.replacedLogin);
    // Storing bob again needs no consent. Storing ann needs consent naming bob exactly, so consent
    // for carl, who is not in the file, leaves the file untouched and yields the error.
    if (row.stored) {
        EXPECT_EQ(error, QString());
        EXPECT_EQ(TempDir::readFile(netrc()), "machine h login " + row.login.toStdString() + " password new\n");
    } else {
        EXPECT_TRUE(error.endsWith(u"holds the login \"bob\" for h, which was not to be replaced; nothing was "
                                   "stored"_s))
            << error.toStdString();
        EXPECT_EQ(TempDir::readFile(netrc()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Logins, NetrcReplaceTest,
                         ::testing::Values(ReplaceCase{"same_login_gets_the_new_password", u"bob"_s, {}, true},
                                           ReplaceCase{"other_login_without_consent", u"ann"_s, {}, false},
                                           ReplaceCase{"other_login_agreed", u"ann"_s, u"bob"_s, true},
                                           ReplaceCase{"consent_for_a_login_no_longer_there", u"ann"_s, u"carl"_s,
                                                       false}),
                         RowName());

// Writers in processes of their own, started at once, each storing a host of its own: every
// entry is in the file at the end, and the lock is gone.
TEST_F(NetrcFileWriteTest, ConcurrentWritersLoseNothing)
{
    // Sixty forked writers race on one file that already holds an entry, which must survive.
    constexpr int writers = 60;
    TempDir::writeFile(netrc(), "machine kept login x password y\n");
    // The writers wait on one pipe and start together when it is closed.
    int start[2];
    // A read on the pipe returns 0 (end of file) only once every write end is closed. Each child
    // closes its own copy, and the parent closes the last one after all forks, so every child is
    // released at the same moment.
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < writers; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(start[1]);
            char byte = 0;
            // started is false if the read returned a byte or failed instead of reaching end of
            // file.
            const bool started = read(start[0], &byte, 1) == 0;
            const QString error = storeNetrcLogin(u"host-%1"_s.arg(i), u"user"_s, u"pw-%1"_s.arg(i));
            // _exit ends the child without running exit handlers on the state copied from the
            // parent. The status is 0 only when the child was released and the store succeeded.
            _exit(started && error.isEmpty() ? 0 : 1);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(start[1]);
    int failed = 0;
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child counts as failed unless it exited normally with status 0, so a crash or a signal
        // counts too.
        failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    EXPECT_EQ(failed, 0);
    // The file is read once and every host is checked in that text, so an entry dropped by another
    // writer's rewrite shows up as lost.
    const QByteArray text = QByteArray::fromStdString(TempDir::readFile(netrc()));
    const std::optional<NetrcLogin> kept = findNetrcLogin(text, u"kept"_s);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->login, u"x"_s);
    int lost = 0;
    for (int i = 0; i < writers; ++i) {
        const std::optional<NetrcLogin> found = findNetrcLogin(text, u"host-%1"_s.arg(i));
        lost += found && found->password == u"pw-%1"_s.arg(i) ? 0 : 1;
    }
    EXPECT_EQ(lost, 0);
    // The writers' lock sits beside the file as .netrc.lock and must not be left behind.
    EXPECT_FALSE(std::filesystem::exists(netrc().string() + ".lock"));
}

TEST_F(NetrcFileWriteTest, UnwritableHomeIsReported)
{
    // A directory where the file should be makes the store fail: the error starts with "cannot "
    // and the directory stays as it was.
    std::filesystem::create_directory(netrc());
    const QString error = storeNetrcLogin(u"news.example"_s, u"ann"_s, u"s3cret"_s);
    EXPECT_TRUE(error.startsWith(u"cannot "_s)) << error.toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(netrc()));
}
