#pragma once

#include "keyring/LoginService.h"
#include "setup/SetupPage.h"

class EngineStatusLine;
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
    // Where the last login was stored, or why it was not.
    QLabel *const LLoginStored;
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
    void showStartHint();
    // Opens "Log in..." for the server in the service's field and stores what the user gives.
    void logIn(LoginService service);
};
