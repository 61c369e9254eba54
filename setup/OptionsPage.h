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

// The page "Options": which header fields are scanned and how, how matches are mailed and
// whether replies to them are (vorpa.ini's [mail] and [filters]), and the engine's log.
class OptionsPage : public SetupPage {
public:
    OptionsPage();

    // The settings of vorpa.ini as the controls show them, and shown.
    IniSettings::Shown iniSettings() const;
    void setIniSettings(const IniSettings::Shown &settings);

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

    // Mail options: a mail per match up to a limit a pass, or one digest per group and pass;
    // and whether a reply to an article mailed before is mailed too
    QGroupBox *const GroupBoxMail;
    QRadioButton *const RMailEach;
    QLabel *const LEachLimit;
    QSpinBox *const EEachLimit;
    QLabel *const LEachLimitRest;
    QRadioButton *const RMailDigest;
    QCheckBox *const RFollowReplies;

    // Log options
    QGroupBox *const GroupBox5;
    QPushButton *const BtLog;
    LogView *const MLog;
};
