#pragma once

#include "config/GroupControls.h"
#include "config/SettingsControls.h"

#include <functional>
#include <map>
#include <string>

// The window's controls held in memory: what the list and the loader write, readable by tests.
class MemoryControls
    : public GroupControls
    , public SettingsControls {
public:
    MemoryControls();

    void setItems(GroupControls::Control control, const StringList &items) override;
    std::string text(GroupControls::Control control) const override;
    void setText(GroupControls::Control control, const std::string &text) override;
    void setEnabled(GroupControls::Control control, bool enabled) override;

    std::string text(SettingsControls::Control control) const override;
    void setText(SettingsControls::Control control, const std::string &text) override;
    bool isChecked(SettingsControls::Control control) const override;
    void setChecked(SettingsControls::Control control, bool checked) override;

    const StringList &items(GroupControls::Control control) const { return m_items.at(control); }
    bool isEnabled(GroupControls::Control control) const { return m_enabled.at(control); }

    // Runs on every change of a tick, as the window's handlers do.
    std::function<void(SettingsControls::Control, bool)> onTickChanged;

    // Every control's state, for comparing two sets of controls.
    bool operator==(const MemoryControls &other) const;

private:
    std::map<GroupControls::Control, StringList> m_items;
    std::map<GroupControls::Control, std::string> m_groupTexts;
    std::map<GroupControls::Control, bool> m_enabled;
    std::map<SettingsControls::Control, std::string> m_texts;
    std::map<SettingsControls::Control, bool> m_ticks;
};
