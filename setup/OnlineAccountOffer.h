#pragma once

#include "oauth/OnlineAccounts.h"

#include <QString>

#include <optional>
#include <vector>

// What the mail server's "Log in..." makes of the desktop's online accounts: which can be
// chosen and why the others cannot, and what choosing one changes in the window. The engine
// finds the account by the sender's address and reaches the server the window names, so an
// account whose address or SMTP server differs from the window's offers its own.

// An account as the dialog lists it.
struct OnlineAccountItem {
    QString text; // "me@gmail.com (Google)"
    QString whyNot; // why it cannot be chosen, in words; empty when it can
};
OnlineAccountItem onlineAccountItem(const OnlineMailAccount &account);

// The account the dialog shows chosen: the choosable one whose address is the window's
// (letter case aside), else the first choosable; none when none can be chosen.
std::optional<std::size_t> preselectedAccount(const std::vector<OnlineMailAccount> &accounts,
                                              const QString &windowAddress);

// Why no online account can be chosen, in words; empty when one can.
QString onlineAccountsUnavailable(const OnlineAccountsListing &listing);

// What choosing an account changes in the window's fields on OK.
struct OnlineAccountOffer {
    QString address; // the account's address when the window's Address is another; else empty
    QString server; // the account's SMTP server when known and not the window's; else empty
};
// windowServer is the mail server as config.txt keeps it, its security as the scheme.
OnlineAccountOffer onlineAccountOffer(const OnlineMailAccount &account, const QString &windowAddress,
                                      const QString &windowServer);
