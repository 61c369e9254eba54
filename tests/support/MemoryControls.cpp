/*
 * Keeps the state of the group and settings controls in maps instead of a window, so tests can set
 * values and read back what the list and loader wrote. Group lists, group texts and button states
 * are kept apart from the settings texts and ticks, in five maps keyed by control. Only setChecked
 * reports a change, through onTickChanged.
 */
#include "tests/support/MemoryControls.h"

using G = GroupControls::Control;

// Seeds the four lists with empty items and the four buttons as disabled, so items() and
// isEnabled(), which use at(), find these controls before anything writes them.
MemoryControls::MemoryControls()
{
    for (G list : {G::LCurrentGroups, G::LGfilters, G::LSfilters, G::CCurrentGroup})
        m_items[list];
    for (G button : {G::BTDeleteGroup, G::BtAddSfilter, G::BtDelSfilter, G::BtDelGfilter})
        m_enabled[button] = false;
}

void MemoryControls::setItems(G control, const StringList &items)
{
    m_items[control] = items;
}

std::string MemoryControls::text(G control) const
{
    // A text that was never set reads as an empty string.
    const auto it = m_groupTexts.find(control);
    return it == m_groupTexts.end() ? std::string() : it->second;
}

void MemoryControls::setText(G control, const std::string &text)
{
    m_groupTexts[control] = text;
}

void MemoryControls::setEnabled(G control, bool enabled)
{
    m_enabled[control] = enabled;
}

std::string MemoryControls::text(SettingsControls::Control control) const
{
    const auto it = m_texts.find(control);
    return it == m_texts.end() ? std::string() : it->second;
}

void MemoryControls::setText(SettingsControls::Control control, const std::string &text)
{
    m_texts[control] = text;
}

bool MemoryControls::isChecked(SettingsControls::Control control) const
{
    const auto it = m_ticks.find(control);
    // A tick that was never set reads as unticked.
    return it != m_ticks.end() && it->second;
}

void MemoryControls::setChecked(SettingsControls::Control control, bool checked)
{
    // Compared before storing, so the callback runs only on a real change: ticking an already
    // ticked box calls nothing.
    const bool changed = isChecked(control) != checked;
    m_ticks[control] = checked;
    if (changed && onTickChanged)
        onTickChanged(control, checked);
}

bool MemoryControls::operator==(const MemoryControls &other) const
{
    // onTickChanged is not part of the comparison.
    return m_items == other.m_items && m_groupTexts == other.m_groupTexts && m_enabled == other.m_enabled
           && m_texts == other.m_texts && m_ticks == other.m_ticks;
}
