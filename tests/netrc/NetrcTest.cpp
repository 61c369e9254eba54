// ~/.netrc as curl and Python read it: the entry for a host, the default, macro bodies.

#include "netrc/Netrc.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

// One parse of netrc text: text stands for the file's contents, host is the one looked up, and
// login is the expected login and password, or nullopt when findNetrcLogin must find nothing.
struct NetrcCase {
    const char *name;
    QByteArray text;
    QString host;
    std::optional<std::pair<QString, QString>> login;
    // Defaulted so rows that ask for no particular login can leave it out. In the rows that set
    // it, the host's entries with another login are passed over, and the default entry serves only
    // when its login is the one asked for.
    QString user = {}; // the login asked for; empty: any
};

class NetrcTest : public ::testing::TestWithParam<NetrcCase> {};

TEST_P(NetrcTest, FindsTheHostsLogin)
{
    // This overload parses the bytes it is given, so these rows involve no file and no HOME.
    const std::optional<NetrcLogin> found = findNetrcLogin(GetParam().text, GetParam().host, GetParam().user);
    // An assert rather than an expect, so the expected pair below is only read when both sides
    // hold a value.
    ASSERT_EQ(found.has_value(), GetParam().login.has_value());
    if (found) {
        EXPECT_EQ(found->login, GetParam().login->first);
        EXPECT_EQ(found->password, GetParam().login->second);
    }
}

// Some rows traced. In macro_body_skipped the macdef body runs to the blank line, so its machine
// line is no entry and the later one gives ann/pw. In quoted_escapes the quoted value gives q, a
// quote, x, a backslash, y, a tab and z. Outside quotes, a backslash or a quote inside a word is
// kept as written.
INSTANTIATE_TEST_SUITE_P(
    Files, NetrcTest,
    ::testing::Values(
        NetrcCase{"one_line", "machine news.example login ann password s3cret\n", "news.example",
                  std::pair{u"ann"_s, u"s3cret"_s}},
        NetrcCase{"over_lines", "machine a login x password y\nmachine news.example\n  login ann\n  password pw\n",
                  "news.example", std::pair{u"ann"_s, u"pw"_s}},
        NetrcCase{"host_case_ignored", "machine NEWS.Example login ann password pw", "news.example",
                  std::pair{u"ann"_s, u"pw"_s}},
        NetrcCase{"other_host_only", "machine other login ann password pw", "news.example", std::nullopt},
        NetrcCase{"default_entry", "machine other login a password b\ndefault login anon password guest",
                  "news.example", std::pair{u"anon"_s, u"guest"_s}},
        NetrcCase{"first_match_wins", "machine h login one password 1\nmachine h login two password 2", "h",
                  std::pair{u"one"_s, u"1"_s}},
        NetrcCase{"macro_body_skipped",
                  "macdef init\nmachine h login evil password bad\n\nmachine h login ann password pw\n", "h",
                  std::pair{u"ann"_s, u"pw"_s}},
        NetrcCase{"empty_file", "", "h", std::nullopt},
        NetrcCase{"quoted_password_with_a_blank", "machine h login ann password \"a b\"\n", "h",
                  std::pair{u"ann"_s, u"a b"_s}},
        NetrcCase{"quoted_escapes", "machine h login \"ann\" password \"q\\\"x\\\\y\\tz\"", "h",
                  std::pair{u"ann"_s, u"q\"x\\y\tz"_s}},
        NetrcCase{"quoted_empty_password", "machine h login ann password \"\" account x", "h",
                  std::pair{u"ann"_s, QString()}},
        NetrcCase{"quoted_hash_is_no_comment", "machine h login ann password \"#secret\"", "h",
                  std::pair{u"ann"_s, u"#secret"_s}},
        NetrcCase{"backslash_outside_quotes_stays", "machine h login ann password a\\b", "h",
                  std::pair{u"ann"_s, u"a\\b"_s}},
        NetrcCase{"quote_inside_a_word_stays", "machine h login ann password a\"b", "h",
                  std::pair{u"ann"_s, u"a\"b"_s}},
        NetrcCase{"user_picks_among_the_hosts_logins", "machine h login one password 1\nmachine h login two password 2",
                  "h", std::pair{u"two"_s, u"2"_s}, u"two"_s},
        NetrcCase{"user_falls_to_a_default_with_that_login",
                  "machine h login one password 1\ndefault login two password 2", "h", std::pair{u"two"_s, u"2"_s},
                  u"two"_s},
        NetrcCase{"user_found_nowhere", "machine h login one password 1\ndefault login anon password guest", "h",
                  std::nullopt, u"two"_s},
        NetrcCase{"comment_line", "# machine h login evil password bad\nmachine h login ann password pw", "h",
                  std::pair{u"ann"_s, u"pw"_s}}),
    RowName());

// ~/.netrc itself: a password in a file that others may read is flagged, as ssh flags a key.
TEST(NetrcFileTest, FlagsAPasswordOthersCanRead)
{
    TempDir home;
    const QByteArray previousHome = qgetenv("HOME");
    // Pointing HOME at the temporary folder makes the one-argument findNetrcLogin read the .netrc
    // written below.
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    TempDir::writeFile(home.path() / ".netrc", "machine h login ann password \"a b\"\n");
    using std::filesystem::perms;
    // Owner read/write alone (0600) is the only mode not flagged. Group read (0440) counts as
    // readable by others just as others read (0404) does, and the password is returned under all
    // three.
    for (const perms mode : {perms::owner_read | perms::owner_write, perms::owner_read | perms::group_read,
                             perms::owner_read | perms::others_read}) {
        std::filesystem::permissions(home.path() / ".netrc", mode);
        const std::optional<NetrcLogin> found = findNetrcLogin(u"h"_s);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->password, u"a b"_s);
        EXPECT_EQ(found->readableByOthers, mode != (perms::owner_read | perms::owner_write));
    }
    // HOME is restored so that tests run after this one see the real value.
    qputenv("HOME", previousHome);
}
