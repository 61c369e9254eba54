// Writing a login into a netrc file: only the host's entry changes, and the reader takes back
// what was written.

#include "netrc/NetrcWriter.h"
#include "netrc/Netrc.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    const QByteArray written = withNetrcLogin(row.before, u"h"_qs, row.login, row.password);
    EXPECT_EQ(written, row.after);
    const std::optional<NetrcLogin> found = findNetrcLogin(written, u"h"_qs);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->login, row.login);
    EXPECT_EQ(found->password, row.password);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NetrcWriterTest,
    ::testing::Values(
        WriteCase{"empty_file", "", u"ann"_qs, u"pw"_qs, "machine h login ann password pw\n"},
        WriteCase{"added_after_a_last_line_without_end", "machine a login x password y", u"ann"_qs, u"pw"_qs,
                  "machine a login x password y\nmachine h login ann password pw\n"},
        WriteCase{"entry_over_lines_replaced",
                  "# mine\nmachine a login x password y\n\nmachine H\n  login old\n  password old\n\n"
                  "machine b login z password w\n",
                  u"ann"_qs, u"pw"_qs,
                  "# mine\nmachine a login x password y\n\nmachine h login ann password pw\n\n"
                  "machine b login z password w\n"},
        WriteCase{"only_the_first_entry_replaced", "machine h login one password 1\nmachine h login two password 2\n",
                  u"ann"_qs, u"pw"_qs, "machine h login ann password pw\nmachine h login two password 2\n"},
        WriteCase{"added_before_the_default", "machine a login x password y\ndefault login anon password guest\n",
                  u"ann"_qs, u"pw"_qs,
                  "machine a login x password y\nmachine h login ann password pw\ndefault login anon password guest\n"},
        WriteCase{"macro_body_untouched",
                  "macdef init\nmachine h login evil password bad\n\nmachine h login o password o\n", u"ann"_qs,
                  u"pw"_qs, "macdef init\nmachine h login evil password bad\n\nmachine h login ann password pw\n"},
        WriteCase{"entry_before_a_macro", "machine h login o password o\nmacdef x\nmachine h\n\n", u"ann"_qs, u"pw"_qs,
                  "machine h login ann password pw\nmacdef x\nmachine h\n\n"},
        WriteCase{"added_after_a_macro_body", "machine a login x password y\nmacdef init\ncd /pub", u"ann"_qs, u"pw"_qs,
                  "machine a login x password y\nmacdef init\ncd /pub\n\nmachine h login ann password pw\n"},
        WriteCase{"keyword_as_a_value_is_no_entry", "machine a login machine h password x\n", u"ann"_qs, u"pw"_qs,
                  "machine a login machine h password x\nmachine h login ann password pw\n"},
        WriteCase{"added_before_a_keyword_without_value", "machine a login x password", u"ann"_qs, u"pw"_qs,
                  "machine a login x machine h login ann password pw\npassword"},
        WriteCase{"added_after_a_body_begun_by_a_value", "machine a password macdef\ncd /pub", u"ann"_qs, u"pw"_qs,
                  "machine a password macdef\ncd /pub\n\nmachine h login ann password pw\n"},
        WriteCase{"crlf_lines_kept", "machine h login o password o\r\nmachine b login z password w\r\n", u"ann"_qs,
                  u"pw"_qs, "machine h login ann password pw\r\nmachine b login z password w\r\n"},
        WriteCase{"account_dropped_with_its_entry", "machine h login o password o account acc\nmachine b\n", u"ann"_qs,
                  u"pw"_qs, "machine h login ann password pw\nmachine b\n"},
        WriteCase{"password_with_blank_quote_and_backslash", "", u"ann"_qs, u"a b\"c\\d"_qs,
                  "machine h login ann password \"a b\\\"c\\\\d\"\n"},
        WriteCase{"password_with_line_end_and_tab", "", u"ann"_qs, u"a\nb\tc"_qs,
                  "machine h login ann password \"a\\nb\\tc\"\n"},
        WriteCase{"password_like_a_comment", "", u"ann"_qs, u"#pw"_qs, "machine h login ann password \"#pw\"\n"},
        WriteCase{"empty_password", "", u"ann@example.net"_qs, QString(),
                  "machine h login ann@example.net password \"\"\n"},
        WriteCase{"utf8_password", "", u"ann"_qs, u"pässwörd"_qs,
                  "machine h login ann password p\xc3\xa4ssw\xc3\xb6rd\n"}),
    RowName());

// ~/.netrc itself: created for its owner alone; an existing file keeps its mode and its other
// entries.
class NetrcFileWriteTest : public ::testing::Test {
protected:
    NetrcFileWriteTest()
        : m_previousHome(qgetenv("HOME"))
    {
        qputenv("HOME", QByteArray::fromStdString(m_home.path().string()));
    }
    ~NetrcFileWriteTest() override { qputenv("HOME", m_previousHome); }

    std::filesystem::path netrc() const { return m_home.path() / ".netrc"; }

private:
    TempDir m_home;
    QByteArray m_previousHome;
};

TEST_F(NetrcFileWriteTest, NewFileIsTheOwnersAlone)
{
    EXPECT_EQ(storeNetrcLogin(u"news.example"_qs, u"ann"_qs, u"s3cret"_qs), QString());
    EXPECT_EQ(TempDir::readFile(netrc()), "machine news.example login ann password s3cret\n");
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(netrc()).permissions(), perms::owner_read | perms::owner_write);
    const std::optional<NetrcLogin> found = findNetrcLogin(u"news.example"_qs);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->password, u"s3cret"_qs);
    EXPECT_FALSE(found->readableByOthers);
}

TEST_F(NetrcFileWriteTest, ExistingFileKeepsItsModeAndOtherEntries)
{
    TempDir::writeFile(netrc(), "# hand-written\nmachine other login x password y\nmachine news.example login old "
                                "password old\n");
    using std::filesystem::perms;
    const perms mode = perms::owner_read | perms::owner_write | perms::group_read;
    std::filesystem::permissions(netrc(), mode);
    EXPECT_EQ(storeNetrcLogin(u"news.example"_qs, u"ann"_qs, u"s3cret"_qs), QString());
    EXPECT_EQ(TempDir::readFile(netrc()),
              "# hand-written\nmachine other login x password y\nmachine news.example login "
              "ann password s3cret\n");
    EXPECT_EQ(std::filesystem::status(netrc()).permissions(), mode);
}

TEST_F(NetrcFileWriteTest, UnwritableHomeIsReported)
{
    std::filesystem::create_directory(netrc());
    const QString error = storeNetrcLogin(u"news.example"_qs, u"ann"_qs, u"s3cret"_qs);
    EXPECT_TRUE(error.startsWith(u"cannot "_qs)) << error.toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(netrc()));
}
