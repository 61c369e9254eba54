// The desktop's online accounts as a source of mail tokens, against a service of the test's own
// on the private session bus of dbus-run-session: the mail accounts it lists, the token of the
// account of an address, and every way the service can fail the sender.

#include "oauth/OnlineAccounts.h"
#include "oauth/MailToken.h"

#include "mail/SecretText.h"

#include "tests/support/OnlineAccountsService.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <optional>

using namespace std::chrono_literals;

namespace {

using Account = OnlineAccountsService::Account;

// One row: smtpHost and useSsl as the account gives them, and server as the expected text. Without
// SSL the default port is 587, and with it 465. A port given by service name (submission) becomes
// its number, a bare IPv6 address gets brackets, and a host that cannot be read gives empty text.
struct ServerTextCase {
    const char *name;
    const char *smtpHost;
    bool useSsl;
    const char *server; // the window's mail server text, or "" for none
};

// clang-format off
const ServerTextCase serverTextCases[] = {
    {"starttls_default_port", "smtp.gmail.com", false, "smtp://smtp.gmail.com:587"},
    {"ssl_default_port", "smtp-mail.outlook.com", true, "smtps://smtp-mail.outlook.com:465"},
    {"port_given", "mail.example.net:2525", false, "smtp://mail.example.net:2525"},
    {"port_given_with_ssl", "mail.example.net:4650", true, "smtps://mail.example.net:4650"},
    {"port_by_name", "mail.example.net:submission", false, "smtp://mail.example.net:587"},
    {"ipv6_bare", "2001:db8::25", false, "smtp://[2001:db8::25]:587"},
    {"ipv6_with_port", "[2001:db8::25]:2525", true, "smtps://[2001:db8::25]:2525"},
    {"empty", "", false, ""},
    {"port_out_of_range", "mail.example.net:70000", false, ""},
    {"port_unknown_name", "mail.example.net:imaps", false, ""},
    {"colon_without_port", "mail.example.net:", false, ""},
    {"bracket_not_closed", "[2001:db8::25:587", false, ""},
};
// clang-format on

class SmtpServerTextTest : public testing::TestWithParam<ServerTextCase> {};

TEST_P(SmtpServerTextTest, IsWhatTheWindowTakes)
{
    const ServerTextCase &row = GetParam();
    // Compared as std::string, so the rows' char literals, "" included, match directly.
    EXPECT_EQ(smtpServerText(QString::fromLatin1(row.smtpHost), row.useSsl).toStdString(), row.server);
}

INSTANTIATE_TEST_SUITE_P(Rows, SmtpServerTextTest, testing::ValuesIn(serverTextCases), RowName());

// Two mail accounts with OAuth2 and SMTP servers of each kind, one without mail, one with a
// password: those with mail, in the service's order.
TEST(OnlineAccountsListingTest, ListsTheMailAccountsInTheServicesOrder)
{
    OnlineAccountsService service;
    // Of the five accounts, drive-only has mail set to false and is not listed, so four come back
    // in the order given. no-smtp is listed with an empty server.
    service.setAccounts({{.address = "zoe@gmail.example", .smtpHost = "smtp.gmail.example", .smtpUser = "zoe.login"},
                         {.address = "drive-only@example.org", .mail = false},
                         {.address = "ann@outlook.example",
                          .provider = "Microsoft",
                          .attentionNeeded = true,
                          .smtpHost = "smtp.outlook.example",
                          .smtpSsl = true},
                         {.address = "bob@example.net",
                          .provider = "IMAP and SMTP",
                          .oauth2 = false,
                          .smtpHost = "mail.example.net:2525"},
                         {.address = "no-smtp@example.com", .smtp = false, .smtpHost = "smtp.example.com"}});
    const OnlineAccountsListing listing = listOnlineMailAccounts(10s);
    // failure is empty text on success; comparing it as std::string shows its words if it is not.
    ASSERT_EQ(listing.failure.toStdString(), "");
    ASSERT_EQ(listing.accounts.size(), 4U);
    const OnlineMailAccount &zoe = listing.accounts[0];
    EXPECT_EQ(zoe.address, QStringLiteral("zoe@gmail.example"));
    // zoe sets neither provider nor attentionNeeded and comes back as Google with no attention
    // needed. Her smtpUser is kept, while ann's unset one stays empty rather than becoming her
    // address.
    EXPECT_EQ(zoe.provider, QStringLiteral("Google"));
    EXPECT_TRUE(zoe.oauth2);
    EXPECT_FALSE(zoe.attentionNeeded);
    EXPECT_EQ(zoe.smtpServer, QStringLiteral("smtp://smtp.gmail.example:587"));
    EXPECT_EQ(zoe.smtpUser, QStringLiteral("zoe.login"));
    // The object path here is the one the service gives its first account.
    EXPECT_EQ(zoe.objectPath, QStringLiteral("/org/gnome/OnlineAccounts/Accounts/account_01"));
    const OnlineMailAccount &ann = listing.accounts[1];
    EXPECT_EQ(ann.address, QStringLiteral("ann@outlook.example"));
    EXPECT_EQ(ann.provider, QStringLiteral("Microsoft"));
    EXPECT_TRUE(ann.attentionNeeded);
    EXPECT_EQ(ann.smtpServer, QStringLiteral("smtps://smtp.outlook.example:465"));
    EXPECT_EQ(ann.smtpUser, QString());
    const OnlineMailAccount &bob = listing.accounts[2];
    EXPECT_EQ(bob.address, QStringLiteral("bob@example.net"));
    EXPECT_FALSE(bob.oauth2);
    EXPECT_EQ(bob.smtpServer, QStringLiteral("smtp://mail.example.net:2525"));
    EXPECT_EQ(listing.accounts[3].address, QStringLiteral("no-smtp@example.com"));
    EXPECT_EQ(listing.accounts[3].smtpServer, QString());
}

// One lookup by sender address. token is what the SecretText must hold afterwards, user and source
// are what MailToken reports, and failure is its words, or empty on success. tokensAsked counts
// the token requests that reached the service, and is zero where the account is refused before any
// is made.
struct AccountTokenCase {
    const char *name;
    std::vector<Account> accounts;
    const char *address; // the sender's
    const char *token; // the token given, or "" for none
    const char *user;
    const char *source;
    const char *failure;
    int tokensAsked;
};

// clang-format off
const AccountTokenCase accountTokenCases[] = {
    {"address_in_other_letter_case",
     {{.address = "zoe@example.org", .token = "zoe-token"},
      {.address = "Ann@Example.org", .token = "ann-token", .smtpUser = "ann.login"}},
     "ann@EXAMPLE.ORG", "ann-token", "ann.login", "the online account Ann@Example.org (Google)", "", 1},
    {"user_is_the_address_without_smtp_user",
     {{.address = "ann@example.org", .provider = "Microsoft", .token = "ann-token"}},
     "ann@example.org", "ann-token", "ann@example.org", "the online account ann@example.org (Microsoft)", "", 1},
    {"oauth2_account_before_a_password_account_of_the_address",
     {{.address = "ann@example.org", .provider = "IMAP and SMTP", .oauth2 = false},
      {.address = "ann@example.org", .token = "ann-token"}},
     "ann@example.org", "ann-token", "ann@example.org", "the online account ann@example.org (Google)", "", 1},
    {"no_account_of_the_address",
     {{.address = "zoe@example.org", .token = "zoe-token"}, {.address = "ann@example.org", .mail = false}},
     "ann@example.org", "", "", "the online account ann@example.org",
     "no online account of the desktop has the mail address ann@example.org", 0},
    {"password_account",
     {{.address = "ann@example.org", .provider = "IMAP and SMTP", .oauth2 = false}},
     "ann@example.org", "", "ann@example.org", "the online account ann@example.org (IMAP and SMTP)",
     "the online account ann@example.org (IMAP and SMTP) signs in with a password, not OAuth2", 0},
    {"attention_needed",
     {{.address = "ann@example.org", .attentionNeeded = true, .token = "ann-token"}},
     "ann@example.org", "", "ann@example.org", "the online account ann@example.org (Google)",
     "the online account ann@example.org (Google) needs you to sign in again: Settings, Online Accounts", 0},
    {"token_refused_by_the_service",
     {{.address = "ann@example.org",
       .error = "org.gnome.OnlineAccounts.Error.Failed Failed to refresh the access token (status 400)"}},
     "ann@example.org", "", "ann@example.org", "the online account ann@example.org (Google)",
     "the online account ann@example.org (Google) gave no token: Failed to refresh the access token (status 400)", 1},
    {"empty_token",
     {{.address = "ann@example.org"}},
     "ann@example.org", "", "ann@example.org", "the online account ann@example.org (Google)",
     "the online account ann@example.org (Google) gave no token: its answer holds none", 1},
};
// clang-format on

class AccountTokenTest : public testing::TestWithParam<AccountTokenCase> {};

// A token held from before is gone whatever the answer.
TEST_P(AccountTokenTest, ComesFromTheAccountOfTheAddress)
{
    const AccountTokenCase &row = GetParam();
    OnlineAccountsService service;
    service.setAccounts(row.accounts);
    SecretText token;
    // The token starts filled, so each row shows it is replaced or emptied, never left from
    // before.
    token.assign("token of the last connection");
    const MailToken found = fetchMailToken(TokenSource::OnlineAccount, {}, row.address, token, {}, 10s);
    EXPECT_EQ(found.failure, row.failure);
    EXPECT_EQ(found.succeeded, *row.failure == '\0');
    EXPECT_EQ(token.text(), row.token);
    EXPECT_EQ(found.user, row.user);
    // source names the account with its provider once one is found, and just the address when none
    // is.
    EXPECT_EQ(found.source, row.source);
    EXPECT_EQ(found.errorOutput, "");
    // A password account and an account needing attention are refused without a token request. A
    // refused token or an empty token counts as one request.
    EXPECT_EQ(service.tokensAsked(), row.tokensAsked);
}

INSTANTIATE_TEST_SUITE_P(Rows, AccountTokenTest, testing::ValuesIn(accountTokenCases), RowName());

// Each connection asks again: a token the service has changed since is the one given.
TEST(AccountTokenAgainTest, IsAskedAtEachFetch)
{
    // Nothing is cached: the second fetch sees the service's new token, and the service counts two
    // requests.
    OnlineAccountsService service;
    service.setAccounts({{.address = "ann@example.org", .token = "first"}});
    SecretText token;
    ASSERT_TRUE(fetchMailToken(TokenSource::OnlineAccount, {}, "ann@example.org", token, {}, 10s).succeeded);
    EXPECT_EQ(token.text(), "first");
    service.setAccounts({{.address = "ann@example.org", .token = "refreshed"}});
    ASSERT_TRUE(fetchMailToken(TokenSource::OnlineAccount, {}, "ann@example.org", token, {}, 10s).succeeded);
    EXPECT_EQ(token.text(), "refreshed");
    EXPECT_EQ(service.tokensAsked(), 2);
}

// The environment variable named set to a value, or unset, while the object lives.
class EnvironmentChange {
public:
    // The old value is recorded only if the variable was set, so a variable that was unset is
    // unset again rather than left empty.
    EnvironmentChange(const char *name, std::optional<QByteArray> value)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_previous = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Puts back the recorded value or unsets the variable. m_name is only a pointer, so the name
    // must outlive the object, as string literals do.
    ~EnvironmentChange()
    {
        if (m_previous)
            qputenv(m_name, *m_previous);
        else
            qunsetenv(m_name);
    }
    // Not copyable, so the old value is put back exactly once.
    EnvironmentChange(const EnvironmentChange &) = delete;
    EnvironmentChange &operator=(const EnvironmentChange &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_previous;
};

// How the service is missing: not started, started but not answering, or no session bus to reach
// at all.
enum class Absence { NoService, ServiceHangs, NoSessionBus };

struct SilenceCase {
    const char *name;
    Absence absence;
    const char *failure;
};

// The wait named in the words is the 300 ms passed to both calls below, and each failure text is
// shared by the listing and the token fetch.
const SilenceCase silenceCases[] = {
    {"no_service", Absence::NoService,
     "the desktop's online accounts do not answer: org.gnome.OnlineAccounts is not on the session bus"},
    {"service_hangs", Absence::ServiceHangs, "the desktop's online accounts do not answer: no reply within 300 ms"},
    // A cron job: nothing to ask, and the D-Bus library must not start a bus of its own.
    {"no_session_bus", Absence::NoSessionBus,
     "the desktop's online accounts do not answer: there is no D-Bus session bus"},
};

class OnlineAccountsSilenceTest : public testing::TestWithParam<SilenceCase> {};

TEST_P(OnlineAccountsSilenceTest, IsSaidInWordsWithinTheWait)
{
    const SilenceCase &row = GetParam();
    // For NoService no service object is made. For ServiceHangs it is made with 60 s as
    // setAccounts' second argument, far beyond the 300 ms wait.
    std::optional<OnlineAccountsService> service;
    if (row.absence == Absence::ServiceHangs)
        service.emplace().setAccounts({{.address = "ann@example.org", .token = "ann-token"}}, 60s);
    std::optional<EnvironmentChange> noBus;
    std::optional<EnvironmentChange> noRuntimeFolder;
    // Both variables are removed, so there is neither a bus address nor a runtime folder in which
    // to look for a session bus socket. EnvironmentChange puts them back when the test ends.
    if (row.absence == Absence::NoSessionBus) {
        noBus.emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        noRuntimeFolder.emplace("XDG_RUNTIME_DIR", std::nullopt);
    }
    EXPECT_EQ(listOnlineMailAccounts(300ms).failure.toStdString(), row.failure);
    SecretText token;
    token.assign("token of the last connection");
    const MailToken found = fetchMailToken(TokenSource::OnlineAccount, {}, "ann@example.org", token, {}, 300ms);
    EXPECT_FALSE(found.succeeded);
    EXPECT_EQ(found.failure, row.failure);
    // With no answer, no account is known, so source carries the address without a provider.
    EXPECT_EQ(found.source, "the online account ann@example.org");
    // The token from before is emptied even though nothing was fetched.
    EXPECT_EQ(token.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, OnlineAccountsSilenceTest, testing::ValuesIn(silenceCases), RowName());

} // namespace
