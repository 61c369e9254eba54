#pragma once

#include <QString>

#include <chrono>
#include <vector>

class SecretText;

// A mail account of the desktop's online accounts (GNOME Online Accounts, on the session bus):
// what the window shows and offers as the mail server, and what a token is asked of.
struct OnlineMailAccount {
    QString provider; // ProviderName, shown to the user: "Google", "Microsoft"
    QString address; // Mail.EmailAddress
    bool oauth2 = false; // the account has org.gnome.OnlineAccounts.OAuth2Based
    bool attentionNeeded = false; // Account.AttentionNeeded: the user must sign in again
    // The account's SMTP server as the window's mail server text ("smtps://host:port" or
    // "smtp://host:port"), empty when unknown.
    QString smtpServer;
    QString smtpUser; // Mail.SmtpUserName; empty when the account gives none
    QString objectPath;

    // The account as the user knows it: "you@gmail.com (Google)", the address alone when the
    // provider has no name.
    QString shownName() const;
};

struct OnlineAccountsListing {
    // Those that expose Mail, in the service's order.
    std::vector<OnlineMailAccount> accounts;
    // Why none could be listed, in words; empty when the service answered.
    QString failure;
};

// The desktop's mail accounts, asked of the online accounts service within `wait`. Without a
// session bus (a cron job) nothing is asked and the failure says so at once.
OnlineAccountsListing listOnlineMailAccounts(std::chrono::milliseconds wait);

// What asking the desktop's online accounts for a mail token came to.
struct OnlineAccountToken {
    bool succeeded = false;
    // Why there is no token, in words for the user; empty on success.
    QString failure;
    // The account asked; its address is empty when no account has the mail address.
    OnlineMailAccount account;
};

// The OAuth2 access token of the desktop's account whose mail address is `address` (letter case
// aside) and that signs in with OAuth2: its credentials are made sure of (EnsureCredentials,
// which may refresh them), then its access token goes straight into `token`, with no copy left
// on the way. All of it within `wait`; on failure `token` is wiped.
OnlineAccountToken fetchOnlineAccountToken(const QString &address, SecretText &token, std::chrono::milliseconds wait);

// The mail server text of an account's SMTP settings: SmtpHost ("host", "host:port",
// "[IPv6]:port", a bare IPv6 address; a port by number or by its service name), with implicit TLS
// ("smtps://", port 465 by default) when useSsl, else STARTTLS ("smtp://", port 587 by default).
// Empty when the host is empty or its port is not one.
QString smtpServerText(const QString &smtpHost, bool useSsl);
