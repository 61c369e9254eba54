#pragma once

#include "keyring/LoginService.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// "Log in...": the user name and password for one server, with the password hidden until
// "Show password" is ticked. The login is kept by keyring/ (the desktop's keyring, or ~/.netrc
// when none answers); it never reaches config.txt.
class LoginDialog : public QDialog {
    Q_OBJECT

public:
    LoginDialog(LoginService service, const QString &host, QWidget *parent);

    // Fills in the login stored for the host, when there is one.
    void showStoredLogin();
    // Stores what the fields hold and says where, in words for the user.
    QString storeLogin() const;

    QLabel *const LLoginServer;
    QLineEdit *const ELoginUser;
    QLineEdit *const ELoginPassword;
    QCheckBox *const RShowPassword;
    QDialogButtonBox *const buttons;

private:
    LoginService m_service;
    QString m_host;
};
