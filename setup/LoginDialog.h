#pragma once

#include "keyring/LoginService.h"
#include "keyring/ServerLogin.h"

#include <QDialog>

class MailLoginChoices;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// "Log in...": the user name and password for one server, with the password hidden until
// "Show password" is ticked. The login is kept by keyring/ (the desktop's keyring, or ~/.netrc
// when none answers and the user agrees); it never reaches config.txt. The mail server's dialog
// also offers an OAuth2 token instead (MailLoginChoices), a choice vorpa.ini keeps.
class LoginDialog : public QDialog {
    Q_OBJECT

public:
    LoginDialog(LoginService service, const QString &host, QWidget *parent);

    // Where the login for host is kept, in words for the line beside the servers: "stored in
    // the keyring", "in ~/.netrc, readable only by you" (or "by others too"), or "none"; for
    // the mail server, "online account ADDRESS" or "token command" when vorpa.ini says so.
    static QString storedLoginPlace(LoginService service, const QString &host, const QString &address);

    // Shows the user name stored for the host, selected so that typing replaces it; the stored
    // password is never shown: its field stays empty and says "stored; type to replace".
    void showStoredLogin();
    // Stores what the fields hold (the stored password when its field was left empty). When no
    // keyring takes the login, the question box NetrcQuestion asks before ~/.netrc is written.
    StoredLogin storeLogin() const;

    QLabel *const LLoginServer;
    QLineEdit *const ELoginUser;
    QLineEdit *const ELoginPassword;
    QCheckBox *const RShowPassword;
    QDialogButtonBox *const buttons;
    // The mail server's choice of login; none for the news server.
    MailLoginChoices *const mailChoices;

private:
    LoginService m_service;
    QString m_host;
    // A password is stored for the host: an empty password field keeps it.
    bool m_passwordStored = false;
};
