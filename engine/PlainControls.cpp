/*
 * Keeps the settings controls' texts and ticks in two maps keyed by control. A control that was
 * never set reads as an empty text or as unticked.
 */
#include "engine/PlainControls.h"

std::string PlainControls::text(SettingsControls::Control control) const
{
    const auto found = m_texts.find(control);
    return found == m_texts.end() ? std::string() : found->second;
}

void PlainControls::setText(SettingsControls::Control control, const std::string &text)
{
    // operator[] inserts or overwrites, so a later value for the same control replaces the earlier
    // one.
    m_texts[control] = text;
}

bool PlainControls::isChecked(SettingsControls::Control control) const
{
    const auto found = m_ticks.find(control);
    return found != m_ticks.end() && found->second;
}

void PlainControls::setChecked(SettingsControls::Control control, bool checked)
{
    m_ticks[control] = checked;
}
