// The engine's login with an OAuth2 token (vorpa.ini [mail] login), against INN for news and a
// real server that checks tokens (OAuthMailServer: Postfix and Dovecot, root only): a token
// command of the test's own whose token the server takes, refuses as expired, or that fails,
// and the desktop's online account (a service of the test's own on the session bus of
// dbus-run-session: the rows named online_account run there alone); the token asked for once
// per connection, however many mails go over it; a match not mailed waits for the next pass;
// and the steps of --check. Against scripted mail servers, what a real one will not say: a
// provider that takes no more passwords, a token login to a server without TLS, which is never
// connected to, and a server that closes the connection after each mail.

#include "engine/MailJournal.h"
#include "enginefiles/EngineStatus.h"
#include "enginefiles/IniSettings.h"
#include "tests/engine/InnFixture.h"
#include "tests/engine/MailScript.h"
#include "tests/support/OAuthMailServer.h"
#include "tests/support/OnlineAccountsService.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TestCertificate.h"

#include <QProcess>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

namespace {

using State = OAuthMailServer::TokenState;

// Where a row's token comes from.
enum class Source {
    Command, // a command that prints the token, and a line on its standard error
    FailingCommand, // a command that prints a line that is no token, complains on its standard
    // error and ends with status 1
    // The desktop's account of the user's address, in capitals, whose SMTP user is the login.
    OnlineAccount,
};

// `text` with each "{name}" replaced by its value.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>> &values)
{
    for (const auto &[name, value] : values) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    }
    return text;
}

// A directory of the test's own with the mail server that checks tokens, and vorpa.ini naming
// the source of its token: a token command in the directory that counts its runs in "runs", or
// the desktop's account. The user's address is the server's user, which logs in.
class TokenLoginTest : public EngineInnTest {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the mail server that checks tokens runs Postfix, whose master runs only as root";
        server = std::make_unique<OAuthMailServer>();
    }

    void useSource(Source source)
    {
        if (source == Source::OnlineAccount) {
            accounts = std::make_unique<OnlineAccountsService>();
            accounts->setAccounts({{.address = accountAddress(), .token = token, .smtpUser = server->user()}});
            TempDir::writeFile(IniSettings::fileName, "[mail]\nlogin=online-account\n");
            return;
        }
        TempDir::writeFile(IniSettings::fileName, "[mail]\nlogin=oauth2-command\noauth2-command='" + helper.string()
                                                      + "' --account " + server->user() + "\n");
        writeHelper(source);
    }

    void writeHelper(Source source) const
    {
        std::string script = "#!/bin/sh\necho run >> '" + runs.string() + "'\n";
        if (source == Source::Command)
            script += "echo \"token for $2\" >&2\necho " + token + "\n";
        else
            script += "echo not-a-token\necho \"no refresh token for $2\" >&2\nexit 1\n";
        TempDir::writeFile(helper, script);
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    }

    // How often a token was asked of the source.
    std::size_t tokensAsked() const
    {
        if (accounts)
            return std::size_t(accounts->tokensAsked());
        const std::string lines = std::filesystem::exists(runs) ? TempDir::readFile(runs) : std::string();
        return std::size_t(std::count(lines.begin(), lines.end(), '\n'));
    }

    std::string accountAddress() const { return QString::fromStdString(server->user()).toUpper().toStdString(); }

    EngineConfig mailConfig(const std::string &group)
    {
        EngineConfig settings = config(group);
        settings.smtp = "smtp://127.0.0.1:" + std::to_string(server->port());
        settings.email = server->user();
        return settings;
    }

    QStringList withCaFile(QStringList arguments) const
    {
        return arguments << "--ca-file" << QString::fromStdString(server->caFile().string());
    }

    // The values of the rows' "{name}"s.
    std::vector<std::pair<std::string, std::string>> names() const
    {
        return {{"{mail}", "127.0.0.1:" + std::to_string(server->port())},
                {"{source}",
                 accounts ? "the online account " + accountAddress() + " (Google)" : "the command " + helper.string()},
                {"{helper}", helper.string()},
                {"{user}", server->user()}};
    }

    std::unique_ptr<OAuthMailServer> server;
    std::unique_ptr<OnlineAccountsService> accounts; // for the desktop's account
    const std::filesystem::path helper = directory.path() / "token-helper";
    const std::filesystem::path runs = directory.path() / "runs";
    const std::string token = "token-of-the-source";
};

// A pass with two matches: a token the server takes brings both over one connection, asked of
// its source once; a token it refuses, or a command that fails, fails the pass with words that
// name the source, the matches left pending for the next pass, which mails them once the token
// is good. A command's error output goes to the log, never its standard output nor the token.
struct TokenPassCase {
    const char *name;
    Source source;
    State state; // what the server makes of the source's token
    std::string failure; // the status's; empty when the pass passed
    std::string reply; // how the status's reply starts
    std::vector<std::string> logLines;
};

class EngineTokenPassTest
    : public TokenLoginTest
    , public ::testing::WithParamInterface<TokenPassCase> {};

TEST_P(EngineTokenPassTest, MailsWithTheTokenOrSaysWhyNot)
{
    const TokenPassCase &row = GetParam();
    const std::string group = freshGroup(std::string("token-") + row.name);
    innServer().post(article(group, "match 1"));
    innServer().post(article(group, "match 2"));
    server->setToken(token, server->user(), row.state);
    useSource(row.source);
    mailConfig(group).write();
    ASSERT_EQ(runEngine(withCaFile({"--once", "--timeout", "10"})).exitCode, 0) << engineLog();

    EXPECT_EQ(tokensAsked(), 1U) << engineLog();
    const std::optional<EngineStatus> status = EngineStatus::parse(TempDir::readFile(EngineStatus::fileName));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->failure.toStdString(), filled(row.failure, names())) << engineLog() << server->logs();
    EXPECT_THAT(status->reply.toStdString(), StartsWith(row.reply));
    for (const std::string &line : row.logLines)
        EXPECT_THAT(engineLog(), HasSubstr(filled(line, names())));
    EXPECT_THAT(engineLog(), Not(HasSubstr(token)));
    EXPECT_THAT(engineLog(), Not(HasSubstr("not-a-token")));
    if (row.failure.empty()) {
        EXPECT_EQ(status->mailed, 2);
        const std::vector<std::filesystem::path> mails = server->waitForMessages(2);
        ASSERT_EQ(mails.size(), 2U) << server->logs();
        EXPECT_THAT((std::vector<std::string>{subjectOf(mails[0]), subjectOf(mails[1])}),
                    UnorderedElementsAre("match 1", "match 2"));
        return;
    }
    EXPECT_EQ(status->mailed, 0);
    EXPECT_EQ(status->waiting, 2);
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), Not(HasSubstr(" mailed ")));

    // Nothing was lost: the next pass mails both once the token is good.
    server->setToken(token, server->user(), State::Active);
    if (row.source != Source::OnlineAccount)
        writeHelper(Source::Command);
    ASSERT_EQ(runEngine(withCaFile({"--once", "--timeout", "10"})).exitCode, 0) << engineLog();
    EXPECT_EQ(tokensAsked(), 2U);
    EXPECT_EQ(server->waitForMessages(2).size(), 2U) << engineLog() << server->logs();
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-2\n");
}

const std::string tokenRefused = "the mail server {mail} refused the OAuth2 token from {source}";
const std::string commandFailed = "no OAuth2 token for the mail server {mail}: the token command {helper} failed with "
                                  "exit status 1";

INSTANTIATE_TEST_SUITE_P(
    Tokens, EngineTokenPassTest,
    ::testing::Values(
        TokenPassCase{.name = "active_token",
                      .source = Source::Command,
                      .state = State::Active,
                      .failure = "",
                      .reply = "",
                      .logLines = {"{source} said: token for {user}\r\n", "\"match 2\" (term \"match\"): mailed to"}},
        TokenPassCase{.name = "expired_token",
                      .source = Source::Command,
                      .state = State::Expired,
                      .failure = tokenRefused,
                      .reply = "Authentication failed: 535 ",
                      .logLines = {"mail to {user} failed: " + tokenRefused + ": Authentication failed: 535 "}},
        TokenPassCase{.name = "command_fails",
                      .source = Source::FailingCommand,
                      .state = State::Active,
                      .failure = commandFailed,
                      .reply = "",
                      .logLines = {"{source} said: no refresh token for {user}\r\n",
                                   "mail to {user} failed: " + commandFailed + "; tried again next pass"}},
        TokenPassCase{.name = "online_account_expired_token",
                      .source = Source::OnlineAccount,
                      .state = State::Expired,
                      .failure = tokenRefused,
                      .reply = "Authentication failed: 535 ",
                      .logLines = {"mail to {user} failed: " + tokenRefused + ": Authentication failed: 535 "}}),
    RowName());

// --check with the token login: where the token came from and whether the server took it, each
// on a line of its own; nothing is mailed. A user stored for the host goes with a command's
// token in place of the sender, its password never.
struct TokenCheckCase {
    const char *name;
    Source source;
    State state;
    std::vector<std::string> lines; // whole lines of the output
    std::string partLine; // the start of another line
    bool storedLogin = false; // ~/.netrc has the server's user for the host, the sender is another
};

class EngineTokenCheckTest
    : public TokenLoginTest
    , public ::testing::WithParamInterface<TokenCheckCase> {};

TEST_P(EngineTokenCheckTest, SaysWhichLoginWasUsed)
{
    const TokenCheckCase &row = GetParam();
    server->setToken(token, server->user(), row.state);
    useSource(row.source);
    const std::string group = freshGroup(std::string("tokencheck-") + row.name);
    EngineConfig settings = mailConfig(group);
    if (row.storedLogin) {
        // The mail server by name, so that the news server on 127.0.0.1 gets no login.
        TempDir::writeFile(".netrc", "machine localhost login " + server->user() + " password s3cret\n");
        std::filesystem::permissions(".netrc",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        settings.smtp = "smtp://localhost:" + std::to_string(server->port());
        settings.email = "ann@example.test";
    }
    settings.write("unsaved-settings");
    const EngineResult result = runEngine(withCaFile({"--check", "unsaved-settings", "--timeout", "10"}));

    EXPECT_EQ(result.exitCode, row.lines.back() == "check: every step passed" ? 0 : 1) << result.out;
    for (const std::string &line : row.lines)
        EXPECT_THAT(result.out, HasSubstr("\n" + filled(line, names()) + "\n")) << result.out;
    EXPECT_THAT(result.out, HasSubstr("\n" + filled(row.partLine, names()))) << result.out;
    EXPECT_THAT(result.out + result.err, Not(HasSubstr(token)));
    EXPECT_THAT(result.out + result.err + server->logs(), Not(HasSubstr("s3cret")));
    EXPECT_EQ(tokensAsked(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, EngineTokenCheckTest,
    ::testing::Values(TokenCheckCase{"active_token",
                                     Source::Command,
                                     State::Active,
                                     {"mail: {source} said: token for {user}", "mail: token from {source}",
                                      "mail: logged in as {user} with an OAuth2 token",
                                      "mail: recipient {user} accepted", "check: every step passed"},
                                     "mail: STARTTLS: TLSv1."},
                      TokenCheckCase{"stored_user_with_the_token",
                                     Source::Command,
                                     State::Active,
                                     {"mail: token from {source}", "mail: logged in as {user} with an OAuth2 token",
                                      "mail: sender ann@example.test accepted", "check: every step passed"},
                                     "mail: STARTTLS: TLSv1.",
                                     true},
                      TokenCheckCase{"expired_token",
                                     Source::Command,
                                     State::Expired,
                                     {"mail: token from {source}", "check: a step failed"},
                                     "mail: the server refused the OAuth2 token from {source}: Authentication "
                                     "failed: 535 "},
                      TokenCheckCase{"command_fails",
                                     Source::FailingCommand,
                                     State::Active,
                                     {"mail: {source} said: no refresh token for {user}", "check: a step failed"},
                                     "mail: no OAuth2 token: the token command {helper} failed with exit status 1\n"},
                      TokenCheckCase{"online_account_active_token",
                                     Source::OnlineAccount,
                                     State::Active,
                                     {"mail: token from {source}", "mail: logged in as {user} with an OAuth2 token",
                                      "check: every step passed"},
                                     "mail: STARTTLS: TLSv1."}),
    RowName());

// What a real server will not say, from a scripted one, for a pass and for --check: a provider
// that refuses passwords (Outlook.com's reply) is told apart from a wrong password, with where to
// sign in instead; a token login to a server without TLS fails before any connection.
struct ScriptedLoginCase {
    const char *name;
    std::string authReply; // the reply to AUTH PLAIN; empty: a token login to a plain server
    std::string failure; // the pass's status
    std::string reply; // how the status's reply starts
    std::string checkLine; // the start of the line of --check
};

class EngineScriptedLoginTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<ScriptedLoginCase> {};

TEST_P(EngineScriptedLoginTest, SaysWhatTheLoginFailedFor)
{
    const ScriptedLoginCase &row = GetParam();
    const bool tokenLogin = row.authReply.empty();
    const TestCertificate certificate(directory.path(), "DNS:localhost,IP:127.0.0.1");
    const std::vector<std::string> script = tokenLogin ? std::vector<std::string>{}
                                                       : startTlsGreeting
                                                             + std::vector<std::string>{
                                                                 "C: AUTH PLAIN", "S: " + row.authReply, "X: wait"};
    ScriptedLineServer passServer(script, &certificate);
    ScriptedLineServer checkServer(script, &certificate);
    if (tokenLogin)
        TempDir::writeFile(IniSettings::fileName, "[mail]\nlogin=oauth2-command\noauth2-command=token-helper\n");
    TempDir::writeFile(".netrc", "machine 127.0.0.1 login me@example.test password s3cret\n");
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string group = freshGroup(std::string("login-") + row.name);
    innServer().post(article(group, "match to be mailed"));
    EngineConfig settings = config(group);
    const auto mailServer = [&](const ScriptedLineServer &server) {
        return (tokenLogin ? "127.0.0.1:" : "smtp://127.0.0.1:") + std::to_string(server.port());
    };
    settings.smtp = mailServer(passServer);
    settings.write();
    const QString caFile = QString::fromStdString(certificate.certificate().string());
    ASSERT_EQ(runEngine({"--once", "--timeout", "10", "--ca-file", caFile}).exitCode, 0) << engineLog();
    const std::optional<EngineStatus> status = EngineStatus::parse(TempDir::readFile(EngineStatus::fileName));
    ASSERT_TRUE(status);
    const std::vector<std::pair<std::string, std::string>> values = {
        {"{mail}", "127.0.0.1:" + std::to_string(passServer.port())}};
    EXPECT_EQ(status->failure.toStdString(), filled(row.failure, values)) << engineLog();
    EXPECT_THAT(status->reply.toStdString(), StartsWith(row.reply));
    EXPECT_EQ(status->waiting, 1);

    settings.smtp = mailServer(checkServer);
    settings.write("unsaved-settings");
    const EngineResult check = runEngine({"--check", "unsaved-settings", "--timeout", "10", "--ca-file", caFile});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_THAT(check.out, HasSubstr("\n" + row.checkLine)) << check.out;
    EXPECT_THAT(check.out + check.err + engineLog(), Not(HasSubstr("s3cret")));
    if (tokenLogin) {
        EXPECT_EQ(passServer.connections() + checkServer.connections(), 0);
    } else {
        ASSERT_TRUE(passServer.waitForScript());
        ASSERT_TRUE(checkServer.waitForScript());
    }
}

const std::string passwordsRefused =
    "535 5.7.139 Authentication unsuccessful, basic authentication is disabled. [DB8PR04CA0123.eurprd04.prod]";
const std::string wrongPassword = "535 5.7.8 Error: authentication failed: authentication failure";
const std::string onlyOverTls = "a token goes only over TLS: give the mail server as smtp://host or smtps://host";

INSTANTIATE_TEST_SUITE_P(
    Logins, EngineScriptedLoginTest,
    ::testing::Values(
        ScriptedLoginCase{"passwords_refused", passwordsRefused,
                          "the mail server {mail} refused the login: this provider no longer accepts passwords: "
                          "sign in with OAuth2 (Log in..., Online account)",
                          "Authentication failed: " + passwordsRefused,
                          "mail: this provider no longer accepts passwords: sign in with OAuth2 (Log in..., Online "
                          "account): "
                              + passwordsRefused + "\n"},
        ScriptedLoginCase{"wrong_password", wrongPassword, "the mail server {mail} refused the login",
                          "Authentication failed: " + wrongPassword,
                          "mail: wrong user name or password: " + wrongPassword + "\n"},
        ScriptedLoginCase{"token_without_tls", "", "no OAuth2 token for the mail server {mail}: " + onlyOverTls, "",
                          "mail: no OAuth2 token: " + onlyOverTls + "\n"}),
    RowName());

// The token is asked for at each new connection, over smtps:// against a scripted server: one
// that closes the connection after each mail gets a fresh token on each, logged in as the user
// stored for the host, and no other AUTH (its password is never sent); a command that fails
// ends the send before a byte goes out, the TLS handshake's too.
struct TokenConnectionCase {
    const char *name;
    bool commandFails;
    std::size_t connections;
    std::vector<int> tokens; // the numbers of the tokens the server was given, in order
};

class EngineTokenConnectionTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<TokenConnectionCase> {};

TEST_P(EngineTokenConnectionTest, AsksForATokenAtEachNewConnection)
{
    const TokenConnectionCase &row = GetParam();
    const TestCertificate certificate(directory.path(), "DNS:localhost,IP:127.0.0.1");
    const std::vector<std::string> oneMail = {
        "X: tls",  "S: 220 ready",    "C: EHLO", "S: 250-hi\r\n250 AUTH OAUTHBEARER",
        "C: AUTH", "S: 235 2.7.0 ok", "C: MAIL", "S: 250 ok",
        "C: RCPT", "S: 250 ok",       "C: DATA", "S: 354 go on",
        "D:",      "S: 250 taken"};
    ScriptedLineServer server(row.commandFails ? std::vector<std::string>{"L: 1000"}
                                               : oneMail + std::vector<std::string>{"X: next"} + oneMail
                                                     + std::vector<std::string>{"X: wait"},
                              &certificate);
    const std::filesystem::path runs = directory.path() / "runs";
    const std::filesystem::path helper = directory.path() / "token-helper";
    TempDir::writeFile(helper,
                       "#!/bin/sh\necho run >> '" + runs.string() + "'\n"
                           + (row.commandFails ? "exit 1\n" : "echo \"token-$(wc -l < '" + runs.string() + "')\"\n"));
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    TempDir::writeFile(IniSettings::fileName, "[mail]\nlogin=oauth2-command\noauth2-command=" + helper.string() + "\n");
    TempDir::writeFile(".netrc", "machine localhost login ann@stored.test password s3cret\n");
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string group = freshGroup(std::string("connection-") + row.name);
    innServer().post(article(group, "match 1"));
    innServer().post(article(group, "match 2"));
    EngineConfig settings = config(group);
    settings.smtp = "smtps://localhost:" + std::to_string(server.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once", "--timeout", "10", "--ca-file",
                         QString::fromStdString(certificate.certificate().string())})
                  .exitCode,
              0)
        << engineLog();
    if (!row.commandFails) {
        ASSERT_TRUE(server.waitForScript()) << engineLog();
    }

    std::vector<std::string> expected;
    for (const int number : row.tokens) {
        const QByteArray credentials = "n,a=ann@stored.test,\x01"
                                       "auth=Bearer token-"
                                       + QByteArray::number(number) + "\x01\x01";
        expected.push_back("AUTH OAUTHBEARER " + credentials.toBase64().toStdString());
    }
    std::vector<std::string> logins;
    for (const std::string &line : server.receivedLines()) {
        if (line.starts_with("AUTH"))
            logins.push_back(line);
    }
    EXPECT_EQ(logins, expected) << engineLog();
    EXPECT_EQ(std::size_t(server.connections()), row.connections);
    if (row.commandFails) {
        EXPECT_EQ(server.received(), "");
    }
    const std::string runLines = std::filesystem::exists(runs) ? TempDir::readFile(runs) : std::string();
    EXPECT_EQ(std::size_t(std::count(runLines.begin(), runLines.end(), '\n')), row.connections);
}

INSTANTIATE_TEST_SUITE_P(Connections, EngineTokenConnectionTest,
                         ::testing::Values(TokenConnectionCase{"server_closes_after_each_mail", false, 2, {1, 2}},
                                           TokenConnectionCase{"command_fails", true, 1, {}}),
                         RowName());

// A stop asked for while the token command runs ends the command and the pass at once: --stop
// returns once the engine has ended, no failure of the login is recorded, and the match waits
// for the next pass.
TEST_F(EngineInnTest, AStopEndsTheTokenCommandThatRuns)
{
    const TestCertificate certificate(directory.path(), "DNS:localhost,IP:127.0.0.1");
    ScriptedLineServer server({"X: tls", "X: wait"}, &certificate);
    const std::filesystem::path started = directory.path() / "started";
    const std::filesystem::path helper = directory.path() / "token-helper";
    TempDir::writeFile(helper, "#!/bin/sh\ntouch '" + started.string() + "'\nsleep 60\n");
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    TempDir::writeFile(IniSettings::fileName, "[mail]\nlogin=oauth2-command\noauth2-command=" + helper.string() + "\n");
    const std::string group = freshGroup("stop-in-token-command");
    innServer().post(article(group, "match while stopping"));
    EngineConfig settings = config(group);
    settings.smtp = "smtps://localhost:" + std::to_string(server.port());
    settings.write();
    QProcess engine;
    prepareEngine(
        engine, {"--once", "--timeout", "10", "--ca-file", QString::fromStdString(certificate.certificate().string())});
    engine.start();
    for (int waited = 0; waited < 200 && !std::filesystem::exists(started); ++waited)
        QThread::msleep(100);
    ASSERT_TRUE(std::filesystem::exists(started)) << engineLog();

    const EngineResult stop = runEngine({"--stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    ASSERT_TRUE(engine.waitForFinished(5000));
    EXPECT_EQ(engine.exitCode(), 0) << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr("failed: stopped; tried again next pass"));
    EXPECT_THAT(engineLog(), Not(HasSubstr("OAuth2")));
    EXPECT_EQ(server.received(), "");
    const std::optional<EngineStatus> status = EngineStatus::parse(TempDir::readFile(EngineStatus::fileName));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->outcome, EngineStatus::Outcome::Stopped);
    EXPECT_EQ(status->waiting, 1) << engineLog();
}

// A login of vorpa.ini that cannot be used is a line of --check, and the password login is tried.
TEST(EngineLoginSettingCheckTest, SaysWhichLoginIsUsedInstead)
{
    const TempDir directory;
    TempDir::writeFile(IniSettings::fileName, "[mail]\nlogin=magic-link\n");
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(closedPort());
    settings.smtp = "smtp://127.0.0.1:" + std::to_string(closedPort());
    settings.write("unsaved-settings");
    const EngineResult result = runEngine({"--check", "unsaved-settings", "--timeout", "5"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, StartsWith("settings: vorpa.ini: [mail] login \"magic-link\" is not password, "
                                       "online-account or oauth2-command; password is used\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("OAuth2")));
}

} // namespace
