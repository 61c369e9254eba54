#pragma once

#include <string>

// The controls of the setup window that hold the twelve scalar settings. Between loading and
// saving these controls are the only copy of the settings. Texts are Windows-1252 bytes.
class SettingsControls {
public:
    enum class Control {
        ENewsServer,
        ESMTPserver,
        EEmailadres,
        RConnectStartup,
        CTijdsEenheid,
        Eamount,
        EHeadnum,
        RFullHeader,
        RSubject,
        RSender,
        ROrganization,
        RCaseSensitive,
    };

    virtual ~SettingsControls() = default;

    // Text of a text field, number field or drop-down box.
    virtual std::string text(Control control) const = 0;
    virtual void setText(Control control, const std::string &text) = 0;
    // Tick of a check box. Setting a different tick fires the box's change handler, as a
    // click does.
    virtual bool isChecked(Control control) const = 0;
    virtual void setChecked(Control control, bool checked) = 0;
};
