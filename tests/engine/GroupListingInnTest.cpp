// vorpa-filter --list-groups against a real news server (INN): the groups and their
// descriptions arrive, over TLS with a login too, and the list lands in vorpa-groups.txt.

#include "enginefiles/ServerGroupList.h"
#include "enginefiles/TrustedCertificates.h"
#include "tests/engine/InnFixture.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

#include <QDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The list that --list-groups left in the working directory; a failed test when there is none.
ServerGroupList savedList()
{
    QString failure;
    std::optional<ServerGroupList> list = ServerGroupList::parse(
        QByteArray::fromStdString(TempDir::readFile(ServerGroupList::fileName)), &failure);
    EXPECT_TRUE(list) << failure.toStdString();
    return list.value_or(ServerGroupList{});
}

const ServerGroup *findGroup(const ServerGroupList &list, const std::string &name)
{
    const auto found = std::find_if(list.groups.begin(), list.groups.end(),
                                    [&](const ServerGroup &group) { return group.name.toStdString() == name; });
    return found == list.groups.end() ? nullptr : &*found;
}

void writeSettings(const std::string &server)
{
    EngineConfig settings;
    settings.nntp = server;
    settings.write();
}

} // namespace

class GroupListingTest : public ::testing::Test {
protected:
    TempDir directory;
};

TEST_F(GroupListingTest, ListsTheGroupsWithTheirDescriptionsSorted)
{
    const std::string described = freshGroup("listed");
    const std::string bare = freshGroup("listed-bare");
    innServer().describeGroup(described, "Talk about l\xc3\xa4ngere Texte");
    writeSettings(plainServer());

    const EngineResult result = runEngine({"--list-groups", "config.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, IsEmpty());
    EXPECT_THAT(result.out, HasSubstr("connecting to " + plainServer() + "\n"));
    EXPECT_THAT(result.out, HasSubstr("groups received: "));
    EXPECT_THAT(result.out, HasSubstr("descriptions received: 1\n"));

    const ServerGroupList list = savedList();
    EXPECT_EQ(list.server.toStdString(), plainServer());
    EXPECT_LE(std::abs(list.fetched.secsTo(QDateTime::currentDateTimeUtc())), 120);
    const ServerGroup *withText = findGroup(list, described);
    ASSERT_TRUE(withText);
    EXPECT_EQ(withText->description.toStdString(), "Talk about l\xc3\xa4ngere Texte");
    const ServerGroup *without = findGroup(list, bare);
    ASSERT_TRUE(without);
    EXPECT_THAT(without->description.toStdString(), IsEmpty());
    // INN's own groups are there too.
    EXPECT_TRUE(findGroup(list, "control"));
    EXPECT_TRUE(std::is_sorted(list.groups.begin(), list.groups.end(),
                               [](const ServerGroup &a, const ServerGroup &b) { return a.name < b.name; }));
    EXPECT_THAT(result.out,
                HasSubstr("written: " + std::to_string(list.groups.size()) + " groups to vorpa-groups.txt\n"));
}

// A server that lists names again (a list of millions of repeated lines can fill the memory):
// each name is in the list once, with its description.
TEST_F(GroupListingTest, RepeatedNamesAreListedOnce)
{
    ScriptedLineServer server({"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                               "S: 500 unknown command", "C: LIST ACTIVE",
                               "S: 215 list\r\na 1 1 y\r\nb 1 1 y\r\na 1 1 y\r\na\t2 1 y\r\nb 1 1 y\r\n.",
                               "C: LIST NEWSGROUPS", "S: 215 descriptions\r\na about a\r\n.", "C: QUIT", "S: 205 bye"});
    writeSettings("127.0.0.1:" + std::to_string(server.port()));

    const EngineResult result = runEngine({"--list-groups", "config.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("written: 2 groups to vorpa-groups.txt\n"));
    EXPECT_THAT(TempDir::readFile(ServerGroupList::fileName), testing::EndsWith("\na\tabout a\nb\t\n"));
}

// nntps:// where INN serves only after AUTHINFO: the login comes from ~/.netrc.
struct TlsListingCase {
    const char *name;
    const char *netrc; // "" for none; RIGHT stands for the server's password
    int exitCode;
    const char *stderrText;
};

class GroupListingTlsTest
    : public GroupListingTest
    , public ::testing::WithParamInterface<TlsListingCase> {};

TEST_P(GroupListingTlsTest, LogsInFromNetrc)
{
    const TlsListingCase &row = GetParam();
    const std::string group = freshGroup(std::string("tls-listed-") + row.name);
    std::string netrc = row.netrc;
    if (const size_t right = netrc.find("RIGHT"); right != std::string::npos)
        netrc.replace(right, 5, innServer().password());
    if (!netrc.empty()) {
        netrc.replace(netrc.find("USER"), 4, innServer().user());
        TempDir::writeFile(".netrc", netrc);
    }
    writeSettings("nntps://localhost:" + std::to_string(innServer().tlsPort()));
    TempDir::writeFile(ServerGroupList::fileName, "an older list\n");

    const EngineResult result = runEngine(
        {"--list-groups", "config.txt", "--ca-file", QString::fromStdString(innServer().caFile().string())});
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    EXPECT_THAT(result.err, HasSubstr(row.stderrText));
    if (row.exitCode == 0) {
        EXPECT_THAT(result.out, HasSubstr("logged in\n"));
        EXPECT_TRUE(findGroup(savedList(), group));
    } else {
        // A failed listing leaves the list that was there.
        EXPECT_EQ(TempDir::readFile(ServerGroupList::fileName), "an older list\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logins, GroupListingTlsTest,
    ::testing::Values(TlsListingCase{"netrc_login", "machine localhost login USER password RIGHT\n", 0, ""},
                      TlsListingCase{"wrong_password", "machine localhost login USER password wrong\n", 1,
                                     "refused the login of ~/.netrc: 481"},
                      TlsListingCase{"no_netrc_entry", "", 1, "nor ~/.netrc has one for localhost"}),
    RowName());

// INN's own certificate (self-signed) without --ca-file: told on a line of its own and refused
// in words, then taken once the user trusts it for that server, and for no other port.
TEST_F(GroupListingTest, CertificateTheUserTrustsForTheServerIsTaken)
{
    const std::string group = freshGroup("trusted-listed");
    TempDir::writeFile(".netrc",
                       "machine localhost login " + innServer().user() + " password " + innServer().password() + "\n");
    const int port = innServer().tlsPort();
    writeSettings("nntps://localhost:" + std::to_string(port));
    const QByteArray fingerprint = QByteArray::fromHex(
        QByteArray::fromStdString(TestCertificate::fingerprint(innServer().caFile())));

    TrustedCertificates trusted;
    trusted.trust("localhost", port + 1, fingerprint);
    ASSERT_EQ(trusted.save(QDir::currentPath()), std::nullopt);
    const EngineResult refused = runEngine({"--list-groups", "config.txt"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.out, HasSubstr("\ncertificate of localhost:" + std::to_string(port)
                                       + ": for \"localhost, 127.0.0.1\", issued by \"localhost\", valid from "));
    EXPECT_THAT(refused.out, HasSubstr(", not trusted: self-signed\n"));
    EXPECT_THAT(refused.err, HasSubstr("the certificate of localhost:" + std::to_string(port) + " is self-signed"));
    EXPECT_FALSE(std::filesystem::exists(ServerGroupList::fileName));

    trusted.trust("localhost", port, fingerprint);
    ASSERT_EQ(trusted.save(QDir::currentPath()), std::nullopt);
    const EngineResult listed = runEngine({"--list-groups", "config.txt"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, Not(HasSubstr("not trusted")));
    EXPECT_TRUE(findGroup(savedList(), group));
}

// What --list-groups cannot use: a settings file without a server, one that is missing, and a
// list that cannot be saved.
struct UnusableCase {
    const char *name;
    const char *server; // nullptr: no settings file; INN: the server; CLOSED: a port where none listens
    bool directoryInPlace; // vorpa-groups.txt is a directory
    int exitCode;
    const char *stderrText;
};

class GroupListingUnusableTest
    : public GroupListingTest
    , public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(GroupListingUnusableTest, EndsWithAClearMessage)
{
    const UnusableCase &row = GetParam();
    if (row.server) {
        const std::string server = row.server;
        writeSettings(server == "INN"      ? plainServer()
                      : server == "CLOSED" ? "127.0.0.1:" + std::to_string(closedPort())
                                           : server);
    }
    if (row.directoryInPlace)
        std::filesystem::create_directory(ServerGroupList::fileName);
    const EngineResult result = runEngine({"--list-groups", "config.txt"});
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_THAT(result.err, HasSubstr(row.stderrText));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, GroupListingUnusableTest,
    ::testing::Values(UnusableCase{"no_settings_file", nullptr, false, 2, "config.txt: "},
                      UnusableCase{"no_news_server", "", false, 2, "config.txt names no news server (#NNTP)"},
                      UnusableCase{"bad_address", "host:99999", false, 2, "is no news server address"},
                      UnusableCase{"nothing_listens", "CLOSED", false, 1, "news server 127.0.0.1:"},
                      UnusableCase{"list_cannot_be_saved", "INN", true, 2, "vorpa-groups.txt"}),
    RowName());
