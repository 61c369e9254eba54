// A server's login kept in the desktop's keyring, and in ~/.netrc when no keyring answers. The
// KeyringSession tests run beside a real keyring daemon on a private session bus
// (keyring_session.sh); the LockedKeyring, StalledKeyring and KeyringWithoutCollection tests
// each beside a daemon of their own, which they lock, stop, or start without a collection; the
// WithoutBus tests run with no session bus at all.

#include "keyring/ServerLogin.h"
#include "keyring/Keyring.h"
#include "tests/support/TempDir.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <string>

#include <csignal>

using namespace Qt::StringLiterals;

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

// The keyring's notices, caught while the test runs.
class KeyringNoticeTest : public ServerLoginTest {
protected:
    KeyringNoticeTest()
    {
        setKeyringNotice([this](const QString &line) { m_notices << line; });
    }
    ~KeyringNoticeTest() override { setKeyringNotice({}); }

    const QStringList &notices() const { return m_notices; }

private:
    QStringList m_notices;
};

using LockedKeyringTest = KeyringNoticeTest;
using StalledKeyringTest = KeyringNoticeTest;
using KeyringWithoutCollectionTest = KeyringNoticeTest;

// The calls on the session bus while it watches (dbus-monitor), for the methods the keyring
// was asked.
class BusMonitor {
public:
    BusMonitor()
    {
        m_monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--session")});
        // The monitor is ready once it reports its own name.
        while (!m_seen.contains("NameAcquired") && m_monitor.waitForReadyRead(10000))
            m_seen += m_monitor.readAllStandardOutput();
    }
    ~BusMonitor()
    {
        m_monitor.terminate();
        m_monitor.waitForFinished(10000);
    }
    BusMonitor(const BusMonitor &) = delete;
    BusMonitor &operator=(const BusMonitor &) = delete;

    // Whether interface.member was called, after what the bus carried so far has been read.
    bool called(const QByteArray &interface, const QByteArray &member)
    {
        m_monitor.waitForReadyRead(1000);
        m_seen += m_monitor.readAllStandardOutput();
        return m_seen.contains("interface=" + interface + "; member=" + member);
    }

private:
    QProcess m_monitor;
    QByteArray m_seen;
};

bool runCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The daemon of keyring_session.sh.
pid_t keyringDaemon()
{
    return pid_t(qEnvironmentVariableIntValue("KEYRING_DAEMON_PID"));
}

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
    const StoredLogin stored = storeServerLogin(LoginService::News, u"news.example.test"_s, u"ann"_s, u"p w\"x"_s,
                                                keyringWait);
    EXPECT_EQ(stored.place, StoredLogin::Place::Keyring) << stored.reason.toStdString();
    EXPECT_FALSE(std::filesystem::exists(netrc()));
    expectLogin(findServerLogin(LoginService::News, u"news.example.test"_s, keyringWait), u"ann"_s, u"p w\"x"_s);
    EXPECT_FALSE(findServerLogin(LoginService::News, u"other.example.test"_s, keyringWait).has_value());
}

// The entry is JSON read by the keyring's own reader: escapes (a quote, a backslash, a tab, a
// control character as \u0001), letters beyond ASCII and beyond the 16-bit plane come back as
// they were stored.
TEST_F(KeyringSessionTest, PasswordOfAnyCharactersReadsBack)
{
    const QString password = u"q\"b\\s\tc\u0001 \u00e9\u20ac\U0001F511/end"_s;
    ASSERT_EQ(storeServerLogin(LoginService::Mail, u"chars.example.test"_s, u"\u00e4nn"_s, password, keyringWait).place,
              StoredLogin::Place::Keyring);
    expectLogin(findServerLogin(LoginService::Mail, u"chars.example.test"_s, keyringWait), u"\u00e4nn"_s, password);
}

TEST_F(KeyringSessionTest, ServicesOfOneHostAreKeptApart)
{
    const QString host = u"mail-and-news.example.test"_s;
    ASSERT_EQ(storeServerLogin(LoginService::News, host, u"reader"_s, u"news-pw"_s, keyringWait).place,
              StoredLogin::Place::Keyring);
    ASSERT_EQ(storeServerLogin(LoginService::Mail, host, u"sender@example.test"_s, u"app-pw"_s, keyringWait).place,
              StoredLogin::Place::Keyring);
    expectLogin(findServerLogin(LoginService::News, host, keyringWait), u"reader"_s, u"news-pw"_s);
    expectLogin(findServerLogin(LoginService::Mail, host, keyringWait), u"sender@example.test"_s, u"app-pw"_s);
}

TEST_F(KeyringSessionTest, StoringAgainReplacesTheLogin)
{
    const QString host = u"changed.example.test"_s;
    ASSERT_EQ(storeServerLogin(LoginService::Mail, host, u"ann"_s, u"old"_s, keyringWait).place,
              StoredLogin::Place::Keyring);
    ASSERT_EQ(storeServerLogin(LoginService::Mail, host, u"bob"_s, u"new"_s, keyringWait).place,
              StoredLogin::Place::Keyring);
    expectLogin(findServerLogin(LoginService::Mail, host, keyringWait), u"bob"_s, u"new"_s);
}

TEST_F(KeyringSessionTest, KeyringGoesBeforeNetrcAndNetrcServesTheRest)
{
    TempDir::writeFile(netrc(), "machine both.example.test login netrc password n\n"
                                "machine netrc-only.example.test login only password o\n");
    ASSERT_EQ(storeServerLogin(LoginService::News, u"both.example.test"_s, u"keyring"_s, u"k"_s, keyringWait).place,
              StoredLogin::Place::Keyring);
    expectLogin(findServerLogin(LoginService::News, u"both.example.test"_s, keyringWait), u"keyring"_s, u"k"_s);
    expectLogin(findServerLogin(LoginService::News, u"netrc-only.example.test"_s, keyringWait), u"only"_s, u"o"_s);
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
    const StoredLogin stored = storeServerLogin(LoginService::Mail, u"smtp.example.test"_s, u"ann"_s, u"app pw"_s,
                                                keyringWait, yes.consent());
    EXPECT_EQ(stored.place, StoredLogin::Place::Netrc);
    EXPECT_EQ(yes.questions,
              QStringList{u"No keyring answered (no D-Bus session bus).\n\nThe password would be written into ~/.netrc "
                          "in plain text. ~/.netrc is your file, read by curl, ftp, git and other programs.\n\nStore "
                          "the login for smtp.example.test in ~/.netrc?"_s});
    EXPECT_EQ(stored.reason, u"no D-Bus session bus"_s);
    EXPECT_EQ(TempDir::readFile(netrc()), "machine other.example.test login x password y\n"
                                          "machine smtp.example.test login ann password \"app pw\"\n");
    expectLogin(findServerLogin(LoginService::Mail, u"smtp.example.test"_s, keyringWait), u"ann"_s, u"app pw"_s);
}

TEST_F(WithoutBusTest, NewNetrcIsTheOwnersAlone)
{
    Answer yes;
    ASSERT_EQ(
        storeServerLogin(LoginService::News, u"news.example.test"_s, u"ann"_s, u"pw"_s, keyringWait, yes.consent())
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
    const StoredLogin unasked = storeServerLogin(LoginService::Mail, u"smtp.example.test"_s, u"ann"_s, u"x"_s,
                                                 keyringWait);
    EXPECT_EQ(unasked.place, StoredLogin::Place::Nowhere);
    EXPECT_EQ(unasked.reason, u"no D-Bus session bus; ~/.netrc is written only when the user agrees"_s);
    Answer no{false, {}};
    const StoredLogin declined = storeServerLogin(LoginService::Mail, u"smtp.example.test"_s, u"ann"_s, u"x"_s,
                                                  keyringWait, no.consent());
    EXPECT_EQ(declined.place, StoredLogin::Place::Declined);
    EXPECT_EQ(declined.reason, u"no D-Bus session bus"_s);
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
    const StoredLogin stored = storeServerLogin(LoginService::Mail, u"both.example.test"_s, u"sender"_s, u"mail-pw"_s,
                                                keyringWait, yes.consent());
    EXPECT_EQ(stored.place, StoredLogin::Place::Netrc);
    ASSERT_EQ(yes.questions.size(), 1);
    EXPECT_TRUE(yes.questions[0].contains(u" Others can read it now: it will be made readable only by you. It holds "
                                          "the login \"reader\" for both.example.test, which another program may use: "
                                          "it will be replaced."_s))
        << yes.questions[0].toStdString();
    EXPECT_EQ(TempDir::readFile(netrc()), "machine both.example.test login sender password mail-pw\n");
    EXPECT_EQ(std::filesystem::status(netrc()).permissions(), perms::owner_read | perms::owner_write);
}

// The keyring's libraries (QtKeychain, and QtDBus with it) come into a process only when there is
// a keyring to ask.
TEST_F(WithoutBusTest, KeyringLibrariesAreNotLoaded)
{
    TempDir::writeFile(netrc(), "machine news.example.test login ann password pw\n");
    expectLogin(findServerLogin(LoginService::News, u"news.example.test"_s, keyringWait), u"ann"_s, u"pw"_s);
    EXPECT_FALSE(mapsLibrary("qt6keychain"));
    EXPECT_FALSE(mapsLibrary("libQt6DBus"));
}

TEST_F(KeyringSessionTest, KeyringLoginOfAnotherUserDoesNotHideTheNetrcLoginOfTheUser)
{
    const QString host = u"shared.example.test"_s;
    ASSERT_EQ(storeServerLogin(LoginService::Mail, host, u"carl"_s, u"c"_s, keyringWait).place,
              StoredLogin::Place::Keyring);
    TempDir::writeFile(netrc(), "machine shared.example.test login carl password netrc-c\n"
                                "machine shared.example.test login bob password b\n");
    expectLogin(findServerLogin(LoginService::Mail, host, keyringWait, u"bob"_s), u"bob"_s, u"b"_s);
    expectLogin(findServerLogin(LoginService::Mail, host, keyringWait, u"carl"_s), u"carl"_s, u"c"_s);
    expectLogin(findServerLogin(LoginService::Mail, host, keyringWait), u"carl"_s, u"c"_s);
    EXPECT_FALSE(findServerLogin(LoginService::Mail, host, keyringWait, u"dora"_s).has_value());
}

// A locked keyring is asked to unlock, through the desktop's prompt. None can show on this
// bus, so the prompt is dismissed: the keyring is then said to be locked, not empty, and the
// login comes from ~/.netrc.
TEST_F(LockedKeyringTest, IsAskedToUnlockAndNotTakenForAnEmptyOne)
{
    const QString host = u"locked.example.test"_s;
    ASSERT_EQ(storeServerLogin(LoginService::News, host, u"ann"_s, u"k"_s, keyringWait).place,
              StoredLogin::Place::Keyring);
    TempDir::writeFile(netrc(), "machine locked.example.test login netrc-ann password n\n");
    ASSERT_TRUE(runCommand(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s, u"--dest=org.freedesktop.secrets"_s,
                                            u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service.Lock"_s,
                                            u"array:objpath:/org/freedesktop/secrets/collection/login"_s}));
    BusMonitor bus;
    const KeyringLookup lookup = readKeyringLogin(LoginService::News, host, keyringWait);
    EXPECT_EQ(lookup.answer, KeyringAnswer::Locked);
    EXPECT_EQ(lookup.error, u"the keyring holds a login for locked.example.test and stayed locked"_s);
    EXPECT_TRUE(lookup.login.password.isEmpty());
    EXPECT_TRUE(bus.called("org.freedesktop.Secret.Service", "Unlock"));
    EXPECT_TRUE(bus.called("org.freedesktop.Secret.Prompt", "Prompt"));
    EXPECT_EQ(notices(), QStringList{u"the keyring holds a login for locked.example.test and stayed locked; unlock "
                                     "it to use that login"_s});
    expectLogin(findServerLogin(LoginService::News, host, keyringWait), u"netrc-ann"_s, u"n"_s);
}

// A keyring that does not answer (its daemon stopped) costs one wait per process, said once;
// every later question with a wait as short goes to ~/.netrc at once, while a longer wait (the
// setup window's, which lets the user unlock the keyring) still asks it.
TEST_F(StalledKeyringTest, CostsOneWaitPerRunAndSaysSo)
{
    constexpr std::chrono::milliseconds shortWait{1000};
    constexpr std::chrono::milliseconds longerWait{1500};
    TempDir::writeFile(netrc(), "machine news.example.test login ann password pw\n");
    ASSERT_GT(keyringDaemon(), 0);
    ASSERT_EQ(::kill(keyringDaemon(), SIGSTOP), 0);
    const KeyringLookup first = readKeyringLogin(LoginService::News, u"news.example.test"_s, shortWait);
    const KeyringLookup second = readKeyringLogin(LoginService::Mail, u"news.example.test"_s, shortWait);
    const std::optional<NetrcLogin> login = findServerLogin(LoginService::News, u"news.example.test"_s, shortWait);
    const KeyringStore stored = writeKeyringLogin(LoginService::News, u"news.example.test"_s, u"ann"_s, u"pw"_s,
                                                  shortWait);
    const KeyringLookup longer = readKeyringLogin(LoginService::News, u"news.example.test"_s, longerWait);
    ::kill(keyringDaemon(), SIGCONT);
    EXPECT_EQ(first.answer, KeyringAnswer::NoKeyring);
    EXPECT_EQ(first.error, u"the keyring did not answer in 1 s"_s);
    EXPECT_EQ(second.answer, KeyringAnswer::NoKeyring);
    EXPECT_EQ(second.error, u"the keyring did not answer earlier in this run"_s);
    EXPECT_EQ(stored.error, u"the keyring did not answer earlier in this run"_s);
    EXPECT_FALSE(stored.answered);
    expectLogin(login, u"ann"_s, u"pw"_s);
    EXPECT_EQ(longer.error, u"the keyring did not answer in 1.5 s"_s);
    EXPECT_EQ(notices(), (QStringList{u"the keyring did not answer in 1 s; logins come from ~/.netrc, and this "
                                      "program does not wait for it so long again"_s,
                                      u"the keyring did not answer in 1.5 s; logins come from ~/.netrc, and this "
                                      "program does not wait for it so long again"_s}));
}

// A keyring without a default collection is asked to make one, as desktop programs do through
// libsecret; when its prompt is dismissed, the keyring is said to have answered without one, and
// the question before ~/.netrc says so, not that no keyring answered.
TEST_F(KeyringWithoutCollectionTest, IsAskedForOneAndNotTakenForAnAbsentKeyring)
{
    const QString why = u"it has no default collection to keep logins in, and making one was not allowed: its "
                        "prompt was dismissed"_s;
    BusMonitor bus;
    const KeyringStore store = writeKeyringLogin(LoginService::News, u"news.example.test"_s, u"ann"_s, u"pw"_s,
                                                 keyringWait);
    EXPECT_EQ(store.error, why);
    EXPECT_TRUE(store.answered);
    EXPECT_TRUE(bus.called("org.freedesktop.Secret.Service", "CreateCollection"));
    Answer no;
    no.agree = false;
    const StoredLogin stored = storeServerLogin(LoginService::News, u"news.example.test"_s, u"ann"_s, u"pw"_s,
                                                keyringWait, no.consent());
    EXPECT_EQ(stored.place, StoredLogin::Place::Declined);
    ASSERT_EQ(no.questions.size(), 1);
    EXPECT_TRUE(no.questions[0].startsWith(u"The keyring answered but did not take the login ("_s + why + u").\n\n"_s))
        << no.questions[0].toStdString();
    EXPECT_EQ(readKeyringLogin(LoginService::News, u"news.example.test"_s, keyringWait).answer, KeyringAnswer::NoEntry);
    EXPECT_TRUE(notices().isEmpty());
}
