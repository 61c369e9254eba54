#pragma once

#include "config/GroupControls.h"
#include "config/SettingsControls.h"
#include "setup/OverlongValues.h"

class ConnectionPage;
class FiltersPage;
class NewsgroupsPage;
class OptionsPage;
class QWidget;

// The setup window's controls as the newsgroup list and the configuration file see them. Texts
// cross here between the widgets' strings and the system's Windows-1252 bytes.
class FormControls
    : public GroupControls
    , public SettingsControls {
public:
    FormControls(ConnectionPage &connection, NewsgroupsPage &newsgroups, FiltersPage &filters, OptionsPage &options);

    void setItems(GroupControls::Control control, const StringList &items) override;
    std::string text(GroupControls::Control control) const override;
    void setText(GroupControls::Control control, const std::string &text) override;
    void setEnabled(GroupControls::Control control, bool enabled) override;

    std::string text(SettingsControls::Control control) const override;
    void setText(SettingsControls::Control control, const std::string &text) override;
    bool isChecked(SettingsControls::Control control) const override;
    void setChecked(SettingsControls::Control control, bool checked) override;

    // What the user must be told about the settings loaded since the last call: values kept
    // whole because their field cannot show them.
    std::vector<std::string> takeLoadNotices() { return m_overlong.takeNotices(); }

private:
    QWidget *widget(GroupControls::Control control) const;
    QWidget *widget(SettingsControls::Control control) const;

    ConnectionPage &m_connection;
    NewsgroupsPage &m_newsgroups;
    FiltersPage &m_filters;
    OptionsPage &m_options;

    OverlongValues m_overlong;
};
