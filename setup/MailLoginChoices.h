#pragma once

#include "enginefiles/IniSettings.h"
#include "oauth/OnlineAccounts.h"
#include "setup/OnlineAccountOffer.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// How the engine signs in to the mail server, the part of the mail server's "Log in..." that
// the news server's has not: the user name and password (the dialog lays its fields into
// passwordFields), an OAuth2 token from one of the desktop's online accounts, or one printed by
// a command of the user's. Each choice's controls are usable while it is chosen; what they hold
// is kept either way.
class MailLoginChoices : public QWidget {
    Q_OBJECT

public:
    MailLoginChoices();

    // Shows the login vorpa.ini holds and the accounts listed, offered against the window's
    // address and mail server (as config.txt keeps it, with its scheme).
    void showMailLogin(const IniSettings::MailLogin &login, const OnlineAccountsListing &listing,
                       const QString &windowAddress, const QString &windowServer);

    IniSettings::MailLogin chosenLogin() const;
    // What the chosen account changes in the window: nothing unless an account is chosen, and
    // no server unless RUseAccountServer is ticked.
    OnlineAccountOffer chosenOffer() const;

    QRadioButton *const RLoginPassword;
    QWidget *const passwordFields;
    QRadioButton *const RLoginOnlineAccount;
    QComboBox *const COnlineAccount;
    // Why no account can be chosen, or that the window's address will become the account's.
    QLabel *const LOnlineAccountNote;
    QCheckBox *const RUseAccountServer;
    QRadioButton *const RLoginTokenCommand;
    QLineEdit *const ETokenCommand;
    QLabel *const LTokenCommandHint;

signals:
    // Whether the choice can be taken: a token command must name a command.
    void completeChanged(bool complete);

private:
    // Shows what choosing the current account changes.
    void showAccountOffer();
    bool complete() const;

    // The accounts listed, in the combo's order, and the window's fields they are offered against.
    std::vector<OnlineMailAccount> m_accounts;
    QString m_windowAddress;
    QString m_windowServer;
};
