// Which of the desktop's online accounts the mail server's "Log in..." lets the user choose, and
// what a chosen account changes in the window.

#include "setup/OnlineAccountOffer.h"

#include <QTest>

namespace {

// Builds a test account; smtpServer is empty unless given, and the server_unknown row depends on
// that for stale.
OnlineMailAccount account(const QString &address, const QString &provider, bool oauth2, bool attentionNeeded,
                          const QString &smtpServer = {})
{
    OnlineMailAccount account;
    account.address = address;
    account.provider = provider;
    account.oauth2 = oauth2;
    account.attentionNeeded = attentionNeeded;
    account.smtpServer = smtpServer;
    return account;
}

// The five fixtures cover all four mixes of the two flags that decide whether an account can be
// chosen: OAuth2 and ready (gmail, outlook), OAuth2 but needing attention (stale), password only
// (withPassword), and both problems at once (staleWithPassword). Outlook's address has capital
// letters so that matching can be tested without regard to letter case.
const OnlineMailAccount gmail = account("me@gmail.com", "Google", true, false, "smtps://smtp.gmail.com:465");
const OnlineMailAccount outlook = account("Me@Outlook.com", "Microsoft", true, false,
                                          "smtp://smtp-mail.outlook.com:587");
const OnlineMailAccount stale = account("old@example.org", "Microsoft", true, true);
const OnlineMailAccount withPassword = account("pw@example.org", "", false, false);
const OnlineMailAccount staleWithPassword = account("both@example.org", "IMAP", false, true);

} // namespace

using Accounts = std::vector<OnlineMailAccount>;
// Registering these types with the meta-type system lets them be used as QTest data columns and
// read back with QFETCH.
Q_DECLARE_METATYPE(Accounts)
Q_DECLARE_METATYPE(OnlineMailAccount)

class OnlineAccountOfferTest : public QObject {
    Q_OBJECT

private slots:
    void listsTheAccounts_data();
    void listsTheAccounts();
    void offersTheAccountsAddressAndServer_data();
    void offersTheAccountsAddressAndServer();
};

void OnlineAccountOfferTest::listsTheAccounts_data()
{
    QTest::addColumn<Accounts>("accounts");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("windowAddress");
    QTest::addColumn<QStringList>("items"); // each account's text, and why it cannot be chosen after " | "
    QTest::addColumn<int>("preselected"); // -1: none
    QTest::addColumn<QString>("unavailable");
    const QString withPasswordWhy = "signs in with a password, not OAuth2: choose Password for it";
    const QString staleWhy = "sign in to it again in the desktop's Online Accounts settings first";
    QTest::newRow("the_windows_address_letter_case_aside")
        << Accounts{stale, gmail, outlook} << "" << "me@outlook.COM"
        << QStringList{"old@example.org (Microsoft) | " + staleWhy, "me@gmail.com (Google) | ",
                       "Me@Outlook.com (Microsoft) | "}
        << 2 << "";
    // No account matches the address, so the first account that can be chosen is preselected;
    // index 0 uses only a password, so index 1. An account with no provider is shown by its
    // address alone, with no parentheses.
    QTest::newRow("another_address_takes_the_first_choosable")
        << Accounts{withPassword, outlook, gmail} << "" << "you@example.net"
        << QStringList{"pw@example.org | " + withPasswordWhy, "Me@Outlook.com (Microsoft) | ",
                       "me@gmail.com (Google) | "}
        << 1 << "";
    // The matching account cannot be chosen, so the preselection falls to the first one that can,
    // gmail at index 1.
    QTest::newRow("the_windows_address_on_an_account_that_cannot_be_chosen")
        << Accounts{stale, gmail} << "" << "old@example.org"
        << QStringList{"old@example.org (Microsoft) | " + staleWhy, "me@gmail.com (Google) | "} << 1 << "";
    // An account with both problems gives only the password reason. Once no account can be chosen,
    // there is no preselection and the unavailable text is not empty.
    QTest::newRow("none_choosable_without_oauth2_first")
        << Accounts{staleWithPassword, stale} << "" << ""
        << QStringList{"both@example.org (IMAP) | " + withPasswordWhy, "old@example.org (Microsoft) | " + staleWhy}
        << -1 << "none of the desktop's online accounts can be used now: the list says why";
    // With no accounts and no failure, the message sends the user to add an account. With a
    // failure, the failure text is passed through unchanged as the message.
    QTest::newRow("no_account_with_mail")
        << Accounts{} << "" << "" << QStringList{} << -1
        << "the desktop has no online account with mail: add one in its Online Accounts settings";
    QTest::newRow("the_service_failed") << Accounts{} << "the desktop's online accounts do not answer" << ""
                                        << QStringList{} << -1 << "the desktop's online accounts do not answer";
}

void OnlineAccountOfferTest::listsTheAccounts()
{
    QFETCH(Accounts, accounts);
    QFETCH(QString, failure);
    QFETCH(QString, windowAddress);
    QFETCH(QStringList, items);
    QFETCH(int, preselected);
    QFETCH(QString, unavailable);
    QStringList listed;
    // Joining text and reason with " | " lets a single list comparison check both parts; an empty
    // reason means the account can be chosen.
    for (const OnlineMailAccount &shown : accounts) {
        const OnlineAccountItem item = onlineAccountItem(shown);
        listed.append(item.text + " | " + item.whyNot);
    }
    QCOMPARE(listed, items);
    const std::optional<std::size_t> chosen = preselectedAccount(accounts, windowAddress);
    // An empty optional becomes -1 so it can be compared with the column.
    QCOMPARE(chosen ? int(*chosen) : -1, preselected);
    QCOMPARE(onlineAccountsUnavailable({accounts, failure}), unavailable);
}

// An empty expected address or server means the window already has that value, so nothing is
// offered for it.
void OnlineAccountOfferTest::offersTheAccountsAddressAndServer_data()
{
    QTest::addColumn<OnlineMailAccount>("chosen");
    QTest::addColumn<QString>("windowAddress");
    QTest::addColumn<QString>("windowServer");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("server");
    QTest::newRow("both_differ") << gmail << "you@example.net"
                                 << "smtp.example.net"
                                 << "me@gmail.com"
                                 << "smtps://smtp.gmail.com:465";
    QTest::newRow("empty_fields") << gmail << ""
                                  << ""
                                  << "me@gmail.com"
                                  << "smtps://smtp.gmail.com:465";
    // The address matches once the surrounding blanks are ignored, and the server matches despite
    // the upper-case scheme, so nothing is offered.
    QTest::newRow("the_same_letter_case_and_blanks_aside") << outlook << " me@outlook.com "
                                                           << "SMTP://smtp-mail.outlook.com:587"
                                                           << ""
                                                           << "";
    // The address is the same, but smtp and smtps count as different servers, so the account's
    // server is offered.
    QTest::newRow("another_security_is_another_server") << gmail << "me@gmail.com"
                                                        << "smtp://smtp.gmail.com:465"
                                                        << ""
                                                        << "smtps://smtp.gmail.com:465";
    // The stale account has no SMTP server, so only its address is offered.
    QTest::newRow("server_unknown") << stale << "you@example.net"
                                    << "smtp.example.net"
                                    << "old@example.org"
                                    << "";
}

void OnlineAccountOfferTest::offersTheAccountsAddressAndServer()
{
    QFETCH(OnlineMailAccount, chosen);
    QFETCH(QString, windowAddress);
    QFETCH(QString, windowServer);
    QFETCH(QString, address);
    QFETCH(QString, server);
    const OnlineAccountOffer offer = onlineAccountOffer(chosen, windowAddress, windowServer);
    QCOMPARE(offer.address, address);
    QCOMPARE(offer.server, server);
}

QTEST_APPLESS_MAIN(OnlineAccountOfferTest)
#include "OnlineAccountOfferTest.moc"
