// A server's login kept in the desktop's keyring, and in ~/.netrc when no keyring answers. The
// KeyringSession tests run beside a real keyring daemon on a private session bus
// (keyring_session.sh); the WithoutBus tests run with no session bus at all.

#include "keyring/ServerLogin.h"
#include "keyring/Keyring.h"
#include "tests/support/TempDir.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::chrono::milliseconds keyringWait{20000};

// HOME is a fresh folder, so that ~/.netrc is the test's own.
class ServerLoginTest : public ::testing::Test {
protected:
    ServerLoginTest()
        : m_previousHome(qgetenv("HOME"))
    {
        qputenv("HOME", QByteArray::fromStdString(m_home.path().string()));
    }
    ~ServerLoginTest() override { qputenv("HOME", m_previousHome); }

    std::filesystem::path netrc() const { return m_home.path() / ".netrc"; }

private:
    TempDir m_home;
    QByteArray m_previousHome;
};

using KeyringSessionTest = ServerLoginTest;
using WithoutBusTest = ServerLoginTest;

void expectLogin(const std::optional<NetrcLogin> &found, const QString &login, const QString &password)
{
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->login, login);
    EXPECT_EQ(found->password, password);
}

// Whether the process maps a library whose file name holds `name`.
bool mapsLibrary(const std::string &name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(name) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST_F(KeyringSessionTest, StoredLoginIsReadBackFromTheKeyringAlone)
{
    const StoredLogin stored = storeServerLogin(LoginService::News, u"news.example.test"_qs, u"ann"_qs, u"p w\"x"_qs,
                                                keyringWait);
    EXPECT_EQ(stored.place, StoredLogin::Place::Keyring) << stored.reason.toStdString();
    EXPECT_FALSE(std::filesystem::exists(netrc()));
    expectLogin(findServerLogin(LoginService::News, u"news.example.test"_qs, keyringWait), u"ann"_qs, u"p w\"x"_qs);
    EXPECT_FALSE(findServerLogin(LoginService::News, u"other.example.test"_qs, keyringWait).has_value());
}

TEST_F(KeyringSessionTest, ServicesOfOneHostAreKeptApart)
{
    const QString host = u"mail-and-news.example.test"_qs;
    ASSERT_EQ(storeServerLogin(LoginService::News, host, u"reader"_qs, u"news-pw"_qs, keyringWait).place,
              StoredLogin::Place::Keyring);
    ASSERT_EQ(storeServerLogin(LoginService::Mail, host, u"sender@example.test"_qs, u"app-pw"_qs, keyringWait).place,
              StoredLogin::Place::Keyring);
    expectLogin(findServerLogin(LoginService::News, host, keyringWait), u"reader"_qs, u"news-pw"_qs);
    expectLogin(findServerLogin(LoginService::Mail, host, keyringWait), u"sender@example.test"_qs, u"app-pw"_qs);
}

TEST_F(KeyringSessionTest, StoringAgainReplacesTheLogin)
{
    const QString host = u"changed.example.test"_qs;
    ASSERT_EQ(storeServerLogin(LoginService::Mail, host, u"ann"_qs, u"old"_qs, keyringWait).place,
              StoredLogin::Place::Keyring);
    ASSERT_EQ(storeServerLogin(LoginService::Mail, host, u"bob"_qs, u"new"_qs, keyringWait).place,
              StoredLogin::Place::Keyring);
    expectLogin(findServerLogin(LoginService::Mail, host, keyringWait), u"bob"_qs, u"new"_qs);
}

TEST_F(KeyringSessionTest, KeyringGoesBeforeNetrcAndNetrcServesTheRest)
{
    TempDir::writeFile(netrc(), "machine both.example.test login netrc password n\n"
                                "machine netrc-only.example.test login only password o\n");
    ASSERT_EQ(storeServerLogin(LoginService::News, u"both.example.test"_qs, u"keyring"_qs, u"k"_qs, keyringWait).place,
              StoredLogin::Place::Keyring);
    expectLogin(findServerLogin(LoginService::News, u"both.example.test"_qs, keyringWait), u"keyring"_qs, u"k"_qs);
    expectLogin(findServerLogin(LoginService::News, u"netrc-only.example.test"_qs, keyringWait), u"only"_qs, u"o"_qs);
}

// Answers the question put before ~/.netrc is written, and keeps what was asked.
struct Answer {
    bool agree = true;
    QStringList questions;
    NetrcConsent consent()
    {
        return [this](const QString &question) {
            questions += question;
            return agree;
        };
    }
};

TEST_F(WithoutBusTest, LoginGoesToNetrcForTheOwnerAloneOnceTheUserAgrees)
{
    ASSERT_FALSE(sessionBusPresent());
    TempDir::writeFile(netrc(), "machine other.example.test login x password y\n");
    std::filesystem::permissions(netrc(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Answer yes;
    const StoredLogin stored = storeServerLogin(LoginService::Mail, u"smtp.example.test"_qs, u"ann"_qs, u"app pw"_qs,
                                                keyringWait, yes.consent());
    EXPECT_EQ(stored.place, StoredLogin::Place::Netrc);
    EXPECT_EQ(yes.questions,
              QStringList{u"No keyring answered (no D-Bus session bus).\n\nThe password would be written into ~/.netrc "
                          "in plain text. ~/.netrc is your file, read by curl, ftp, git and other programs.\n\nStore "
                          "the login for smtp.example.test in ~/.netrc?"_qs});
    EXPECT_EQ(stored.reason, u"no D-Bus session bus"_qs);
    EXPECT_EQ(TempDir::readFile(netrc()), "machine other.example.test login x password y\n"
                                          "machine smtp.example.test login ann password \"app pw\"\n");
    expectLogin(findServerLogin(LoginService::Mail, u"smtp.example.test"_qs, keyringWait), u"ann"_qs, u"app pw"_qs);
}

TEST_F(WithoutBusTest, NewNetrcIsTheOwnersAlone)
{
    Answer yes;
    ASSERT_EQ(
        storeServerLogin(LoginService::News, u"news.example.test"_qs, u"ann"_qs, u"pw"_qs, keyringWait, yes.consent())
            .place,
        StoredLogin::Place::Netrc);
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(netrc()).permissions(), perms::owner_read | perms::owner_write);
}

// Nothing goes into ~/.netrc that the user did not agree to: not without anyone to ask, not
// when they say no.
TEST_F(WithoutBusTest, NetrcIsLeftAloneUnlessTheUserAgrees)
{
    const std::string before = "machine news.example.test login ann password pw\n";
    TempDir::writeFile(netrc(), before);
    const StoredLogin unasked = storeServerLogin(LoginService::Mail, u"smtp.example.test"_qs, u"ann"_qs, u"x"_qs,
                                                 keyringWait);
    EXPECT_EQ(unasked.place, StoredLogin::Place::Nowhere);
    EXPECT_EQ(unasked.reason, u"no D-Bus session bus; ~/.netrc is written only when the user agrees"_qs);
    Answer no{false, {}};
    const StoredLogin declined = storeServerLogin(LoginService::Mail, u"smtp.example.test"_qs, u"ann"_qs, u"x"_qs,
                                                  keyringWait, no.consent());
    EXPECT_EQ(declined.place, StoredLogin::Place::Declined);
    EXPECT_EQ(declined.reason, u"no D-Bus session bus"_qs);
    EXPECT_EQ(no.questions.size(), 1);
    EXPECT_EQ(TempDir::readFile(netrc()), before);
}

// A mail server on the news server's host: the news login in ~/.netrc (another program's, as far
// as the store knows) is named in the question, and replaced only once the user agrees; a file
// that others may read is made the owner's before the password goes in.
TEST_F(WithoutBusTest, AnotherLoginForTheHostIsReplacedOnlyWithConsent)
{
    TempDir::writeFile(netrc(), "machine both.example.test login reader password news-pw\n");
    using std::filesystem::perms;
    std::filesystem::permissions(netrc(),
                                 perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    Answer yes;
    const StoredLogin stored = storeServerLogin(LoginService::Mail, u"both.example.test"_qs, u"sender"_qs,
                                                u"mail-pw"_qs, keyringWait, yes.consent());
    EXPECT_EQ(stored.place, StoredLogin::Place::Netrc);
    ASSERT_EQ(yes.questions.size(), 1);
    EXPECT_TRUE(yes.questions[0].contains(u" Others can read it now: it will be made readable only by you. It holds "
                                          "the login \"reader\" for both.example.test, which another program may use: "
                                          "it will be replaced."_qs))
        << yes.questions[0].toStdString();
    EXPECT_EQ(TempDir::readFile(netrc()), "machine both.example.test login sender password mail-pw\n");
    EXPECT_EQ(std::filesystem::status(netrc()).permissions(), perms::owner_read | perms::owner_write);
}

// The keyring's libraries (QtKeychain, and QtDBus with it) come into a process only when there is
// a keyring to ask.
TEST_F(WithoutBusTest, KeyringLibrariesAreNotLoaded)
{
    TempDir::writeFile(netrc(), "machine news.example.test login ann password pw\n");
    expectLogin(findServerLogin(LoginService::News, u"news.example.test"_qs, keyringWait), u"ann"_qs, u"pw"_qs);
    EXPECT_FALSE(mapsLibrary("qt6keychain"));
    EXPECT_FALSE(mapsLibrary("libQt6DBus"));
}
