#pragma once

#include "enginefiles/IniSettings.h"
#include "setup/SetupPage.h"

class LogView;
class NumberField;
class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;

// The page "Options": which header fields are scanned and how, how matches are mailed
// (vorpa.ini's [mail]), and the engine's log.
class OptionsPage : public SetupPage {
public:
    OptionsPage();

    // The mail options as the controls show them, and shown.
    IniSettings::Mail mail() const;
    void setMail(const IniSettings::Mail &mail);

    // Scan options
    QGroupBox *const GroupBox6;
    QLabel *const Label6;
    NumberField *const EHeadnum;
    QLabel *const Label7;
    QCheckBox *const RCaseSensitive;
    QCheckBox *const RFullHeader;
    QCheckBox *const RSubject;
    QCheckBox *const RSender;
    QCheckBox *const ROrganization;

    // Mail options: a mail per match up to a limit a pass, or one digest per group and pass
    QGroupBox *const GroupBoxMail;
    QRadioButton *const RMailEach;
    QLabel *const LEachLimit;
    QSpinBox *const EEachLimit;
    QLabel *const LEachLimitRest;
    QRadioButton *const RMailDigest;

    // Log options
    QGroupBox *const GroupBox5;
    QPushButton *const BtLog;
    LogView *const MLog;
};
