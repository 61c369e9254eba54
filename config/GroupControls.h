#pragma once

#include <string>
#include <vector>

using StringList = std::vector<std::string>;

// The controls of the setup window through which the newsgroup list shows itself. The window
// implements this; the list never sees a widget. Texts are Windows-1252 bytes.
class GroupControls {
public:
    enum class Control {
        LCurrentGroups, // list box of newsgroups
        LGfilters, // list box of general terms
        LSfilters, // list box of the current group's terms
        CCurrentGroup, // editable drop-down naming the current group
        ENewGroup, // text field for a new group's name
        BTDeleteGroup,
        BtAddSfilter,
        BtDelSfilter,
        BtDelGfilter,
    };

    virtual ~GroupControls() = default;

    // Replaces the items of a list box, or of CCurrentGroup's drop-down while keeping its text.
    // A refilled list box has no selected item.
    virtual void setItems(Control control, const StringList &items) = 0;
    // Text of CCurrentGroup or ENewGroup.
    virtual std::string text(Control control) const = 0;
    virtual void setText(Control control, const std::string &text) = 0;
    // Enabled state of a button.
    virtual void setEnabled(Control control, bool enabled) = 0;
};
