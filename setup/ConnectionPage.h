#pragma once

#include "keyring/LoginService.h"
#include "setup/SetupPage.h"

class EngineStatusLine;
class MailLoginChoices;
class NumberField;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

// The page "Connection": the servers, the user's address and how often the engine connects.
class ConnectionPage : public SetupPage {
public:
    ConnectionPage();

    // The security choice and the "Log in..." button beside a server's field.
    QComboBox *securityBox(LoginService service) const;
    QLineEdit *serverField(LoginService service) const;

    // Servers
    QGroupBox *const GroupBox1;
    QLabel *const Label1;
    QLineEdit *const ENewsServer;
    QLabel *const Label2;
    QLineEdit *const ESMTPserver;
    QLabel *const Label3;
    QLineEdit *const EEmailadres;
    QComboBox *const CNewsSecurity;
    QPushButton *const BtNewsLogin;
    QComboBox *const CSMTPSecurity;
    QPushButton *const BtSMTPLogin;
    // Where each server's login is kept: "news login for HOST: stored in the keyring", "in
    // ~/.netrc, readable only by you" or "none" (for mail, "online account ADDRESS" or "token
    // command" too), read as the window opens, when the server's name (or for mail the
    // address) changes and after a store (then with why a login was not stored).
    QLabel *const LNewsLogin;
    QLabel *const LSMTPLogin;
    // Tries the servers with the settings as they stand (SettingsCheckDialog).
    QPushButton *const BtTestSettings;

    // Connection
    QGroupBox *const GroupBox2;
    QCheckBox *const RConnectStartup;
    QLabel *const Label4;
    NumberField *const Eamount;
    QComboBox *const CTijdsEenheid;

    QPushButton *const BTStartFilter;
    // What "Start filter now!" leads to with the interval as it stands, and how to keep the
    // engine filtering.
    QLabel *const LStartHint;

    // The engine's state and "Stop filter"
    EngineStatusLine *const engineStatus;

private:
    // A scheme typed into a server's field ("nntps://news.example.net") is the security it
    // names: the box beside the field shows it, and the field keeps the address.
    void takeTypedScheme(LoginService service);
    // Fills LStartHint from the interval's fields.
    void showStartHint();
    // Opens "Log in..." for the server in the service's field and stores what the user gives.
    void logIn(LoginService service);
    // The mail server as config.txt keeps it, its security as the scheme.
    QString mailServerText() const;
    // Writes the mail login chosen into vorpa.ini and takes the chosen account's address and
    // server into the fields; false, after the error box, when vorpa.ini could not be written.
    bool keepMailLogin(const MailLoginChoices &choices);
    // The host in the service's field, as the engine looks its login up.
    QString loginHost(LoginService service) const;
    QLabel *loginLine(LoginService service) const;
    // Reads where the service's login is kept into its line.
    void showLoginPlace(LoginService service);
    // The service's line: what stands after "news login for HOST: ", or "" with no server.
    void setLoginLine(LoginService service, const QString &place);
};
