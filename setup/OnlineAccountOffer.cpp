/*
 * Turns the desktop's online mail accounts into what the login dialog shows: each account's text
 * and why it cannot be chosen, which account starts chosen, why none can be, and which window
 * fields choosing one would replace. An account is choosable only when it has OAuth2 and needs no
 * attention. Addresses and servers are compared with surrounding blanks trimmed and letter case
 * ignored.
 */
#include "setup/OnlineAccountOffer.h"

#include <algorithm>

namespace {

bool sameText(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool choosable(const OnlineMailAccount &account)
{
    return account.oauth2 && !account.attentionNeeded;
}

} // namespace

OnlineAccountItem onlineAccountItem(const OnlineMailAccount &account)
{
    OnlineAccountItem item;
    item.text = account.shownName();
    // An account without OAuth2 is no use however it stands: that reason comes first.
    if (!account.oauth2)
        item.whyNot = QStringLiteral("signs in with a password, not OAuth2: choose Password for it");
    else if (account.attentionNeeded)
        item.whyNot = QStringLiteral("sign in to it again in the desktop's Online Accounts settings first");
    return item;
}

std::optional<std::size_t> preselectedAccount(const std::vector<OnlineMailAccount> &accounts,
                                              const QString &windowAddress)
{
    const auto own = std::find_if(accounts.begin(), accounts.end(), [&](const OnlineMailAccount &account) {
        return choosable(account) && sameText(account.address, windowAddress);
    });
    // An address match wins wherever it stands in the list; only without one does the first
    // choosable account in list order start chosen. With accounts [A, B], both choosable and B
    // holding the window's address, the result is 1.
    const auto found = own != accounts.end() ? own : std::find_if(accounts.begin(), accounts.end(), choosable);
    if (found == accounts.end())
        return std::nullopt;
    return std::size_t(found - accounts.begin());
}

QString onlineAccountsUnavailable(const OnlineAccountsListing &listing)
{
    // A failure of the listing itself is reported before anything about its accounts.
    if (!listing.failure.isEmpty())
        return listing.failure;
    if (listing.accounts.empty())
        return QStringLiteral("the desktop has no online account with mail: add one in its Online Accounts "
                              "settings");
    if (std::none_of(listing.accounts.begin(), listing.accounts.end(), choosable))
        return QStringLiteral("none of the desktop's online accounts can be used now: the list says why");
    return {};
}

OnlineAccountOffer onlineAccountOffer(const OnlineMailAccount &account, const QString &windowAddress,
                                      const QString &windowServer)
{
    OnlineAccountOffer offer;
    // An empty account address never replaces the window's, and a matching one leaves the offer
    // empty, so nothing in the window changes.
    if (!account.address.isEmpty() && !sameText(account.address, windowAddress))
        offer.address = account.address;
    if (!account.smtpServer.isEmpty() && !sameText(account.smtpServer, windowServer))
        offer.server = account.smtpServer;
    return offer;
}
