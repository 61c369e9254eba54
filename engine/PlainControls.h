#pragma once

#include "config/GroupControls.h"
#include "config/SettingsControls.h"

#include <map>
#include <string>

// The setup window's controls as plain values, so that the engine reads config.txt with the
// window's own reader. The list's refreshes have nothing to show and are dropped.
class PlainControls
    : public SettingsControls
    , public GroupControls {
public:
    std::string text(SettingsControls::Control control) const override;
    void setText(SettingsControls::Control control, const std::string &text) override;
    bool isChecked(SettingsControls::Control control) const override;
    void setChecked(SettingsControls::Control control, bool checked) override;

    void setItems(GroupControls::Control, const StringList &) override {}
    std::string text(GroupControls::Control) const override { return {}; }
    void setText(GroupControls::Control, const std::string &) override {}
    void setEnabled(GroupControls::Control, bool) override {}

private:
    std::map<SettingsControls::Control, std::string> m_texts;
    std::map<SettingsControls::Control, bool> m_ticks;
};
