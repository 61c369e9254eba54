#pragma once

#include "setup/SetupPage.h"

class LogView;
class NumberField;
class QCheckBox;
class QGroupBox;
class QLabel;

// The page "Options": which header fields are scanned and how, and the engine's log.
class OptionsPage : public SetupPage {
public:
    OptionsPage();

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

    // Log options
    QGroupBox *const GroupBox5;
    QPushButton *const BtLog;
    LogView *const MLog;
};
