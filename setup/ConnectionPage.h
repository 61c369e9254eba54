#pragma once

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

    // Servers
    QGroupBox *const GroupBox1;
    QLabel *const Label1;
    QLineEdit *const ENewsServer;
    QLabel *const Label2;
    QLineEdit *const ESMTPserver;
    QLabel *const Label3;
    QLineEdit *const EEmailadres;

    // Connection
    QGroupBox *const GroupBox2;
    QCheckBox *const RConnectStartup;
    QLabel *const Label4;
    NumberField *const Eamount;
    QComboBox *const CTijdsEenheid;

    QPushButton *const BTStartFilter;

    // The engine's state and "Stop filter"
    EngineStatusLine *const engineStatus;
};
