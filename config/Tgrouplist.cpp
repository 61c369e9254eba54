/*
 * Keeps the newsgroups as a chain owned through unique_ptr, newest first. Beside the chain are a
 * hash index from name to entry and a one-entry cache of the last lookup; the general terms are a
 * plain vector. Each change ends in refresh, which either repaints the matching controls at once
 * or, while a DeferredRefresh lives, sets a bit in m_pending for the outermost one to replay.
 * Removing an entry must also erase its index key, and must clear the cache if it points there.
 */
#include "config/Tgrouplist.h"

#include "config/AnsiText.h"
#include "config/Errors.h"

#include <algorithm>
#include <utility>

namespace {

void removeFirstEqualIgnoringCase(StringList &terms, const std::string &term)
{
    // Case is ignored, so removing "Spam" takes out the first "spam"; later duplicates stay.
    const auto it = std::find_if(terms.begin(), terms.end(),
                                 [&](const std::string &t) { return sameTextIgnoringCase(t, term); });
    if (it == terms.end())
        throw ListIndexError();
    terms.erase(it);
}

using C = GroupControls::Control;

} // namespace

Tgrouplist::Tgrouplist(GroupControls &controls)
    : m_controls(controls)
{
}

Tgrouplist::~Tgrouplist()
{
    clearGroups();
}

void Tgrouplist::clearGroups()
{
    // Unlink one entry at a time: destroying a long chain through its links would recurse once
    // per entry.
    while (Groups)
        Groups = std::move(Groups->Next);
    m_index.clear();
    m_lastFound = nullptr;
}

std::string Tgrouplist::lowerCase(std::string name)
{
    for (char &c : name) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return name;
}

void Tgrouplist::init()
{
    Filters.clear();
    clearGroups();
    refresh(GroupList);
}

bool Tgrouplist::present(const std::string &name) const
{
    return find(name) != nullptr;
}

TNewsgroup *Tgrouplist::find(const std::string &group) const
{
    // Terms come in runs for one group (a block of the file, the current group of the window).
    if (m_lastFound && m_lastFound->Name == group)
        return m_lastFound;
    const auto it = m_index.find(group);
    if (it == m_index.end())
        return nullptr;
    m_lastFound = it->second;
    return m_lastFound;
}

void Tgrouplist::AddNewsgroup(std::string name)
{
    // Lowering before the lookup makes "Comp.Lang" and "comp.lang" the same group; a duplicate
    // returns without a refresh.
    std::string lower = lowerCase(std::move(name));
    if (present(lower))
        return;
    auto entry = std::make_unique<TNewsgroup>();
    entry->Name = std::move(lower);
    entry->Next = std::move(Groups);
    // The key views entry->Name, which stays in the heap entry when the unique_ptr moves, so the
    // view lives as long as the entry.
    m_index.emplace(entry->Name, entry.get());
    Groups = std::move(entry);
    refresh(GroupList);
}

bool Tgrouplist::DeleteNewsgroup(const std::string &name)
{
    bool found = false;
    // link points at the owning pointer itself, so the match is unlinked by moving its successor
    // into that pointer, which destroys the entry.
    for (std::unique_ptr<TNewsgroup> *link = &Groups; *link; link = &(*link)->Next) {
        if ((*link)->Name == name) {
            // Erased before the entry dies, because the key is a view of the entry's own name.
            m_index.erase((*link)->Name);
            if (m_lastFound == link->get())
                m_lastFound = nullptr;
            *link = std::move((*link)->Next);
            found = true;
            break;
        }
    }
    refresh(GroupList);
    return found;
}

void Tgrouplist::Getgrouplist(StringList &list) const
{
    list.clear();
    list.reserve(m_index.size());
    for (const TNewsgroup *g = Groups.get(); g; g = g->Next.get())
        list.push_back(g->Name);
}

bool Tgrouplist::AddSFilter(const std::string &group, std::string term)
{
    TNewsgroup *entry = find(group);
    // A term for an unknown group is dropped and reported only by the false result; the
    // specific-term list is refreshed either way.
    if (entry)
        entry->AddFilter(std::move(term));
    refresh(SFilterList);
    return entry != nullptr;
}

void Tgrouplist::AddGFilter(std::string term)
{
    Filters.push_back(std::move(term));
    refresh(GFilterList);
}

bool Tgrouplist::removeSFilter(const std::string &group, const std::string &term)
{
    TNewsgroup *entry = find(group);
    // A missing term throws ListIndexError here, before refresh, so the controls are not refreshed
    // then.
    if (entry)
        removeFirstEqualIgnoringCase(entry->SFilters, term);
    refresh(SFilterList);
    return entry != nullptr;
}

void Tgrouplist::RemoveGFilter(const std::string &term)
{
    removeFirstEqualIgnoringCase(Filters, term);
    refresh(GFilterList);
}

bool Tgrouplist::GetSfilterlist(const std::string &group, StringList &list) const
{
    list.clear();
    const TNewsgroup *entry = find(group);
    if (entry)
        list = entry->SFilters;
    return entry != nullptr;
}

void Tgrouplist::refresh(Refresh which)
{
    if (m_deferDepth > 0) {
        // Bits accumulate: a group-list and a general-term refresh inside one DeferredRefresh
        // leave m_pending at 5.
        m_pending |= which;
        return;
    }
    switch (which) {
    case GroupList:
        GUpdateGrouplist();
        break;
    case SFilterList:
        GUpdateSFilterlist();
        break;
    case GFilterList:
        GUpdateGFilterList();
        break;
    }
}

void Tgrouplist::GUpdateGrouplist()
{
    StringList names;
    Getgrouplist(names);
    m_controls.setItems(C::LCurrentGroups, names);
    updateSgroup(names);
    m_controls.setEnabled(C::BTDeleteGroup, !names.empty());
    m_controls.setText(C::ENewGroup, names.empty() ? std::string() : names.front());
}

void Tgrouplist::GUpdateSgroup()
{
    StringList names;
    Getgrouplist(names);
    updateSgroup(names);
}

void Tgrouplist::updateSgroup(const StringList &names)
{
    m_controls.setItems(C::LSfilters, {});
    m_controls.setEnabled(C::BtAddSfilter, !names.empty());
    if (names.empty())
        return;
    // The first group in chain order, the most recently added one, becomes current;
    // GUpdateSFilterlist below reads it back from the control.
    m_controls.setText(C::CCurrentGroup, names.front());
    m_controls.setItems(C::CCurrentGroup, names);
    GUpdateSFilterlist();
}

void Tgrouplist::GUpdateSFilterlist()
{
    StringList terms;
    // The group is taken from the control's text, which the user may have edited; an unknown name
    // gives an empty list and disables the delete button.
    GetSfilterlist(m_controls.text(C::CCurrentGroup), terms);
    m_controls.setItems(C::LSfilters, terms);
    m_controls.setEnabled(C::BtDelSfilter, !terms.empty());
}

void Tgrouplist::GUpdateGFilterList()
{
    m_controls.setItems(C::LGfilters, Filters);
    m_controls.setEnabled(C::BtDelGfilter, !Filters.empty());
}

Tgrouplist::DeferredRefresh::DeferredRefresh(Tgrouplist &list)
    : m_list(list)
{
    ++m_list.m_deferDepth;
}

Tgrouplist::DeferredRefresh::~DeferredRefresh()
{
    // Only the outermost guard replays; nested ones just lower the depth.
    if (--m_list.m_deferDepth > 0)
        return;
    const unsigned pending = std::exchange(m_list.m_pending, 0);
    // A group-list refresh ends with the specific-term refresh of the new current group.
    if (pending & GroupList)
        m_list.GUpdateGrouplist();
    else if (pending & SFilterList)
        m_list.GUpdateSFilterlist();
    if (pending & GFilterList)
        m_list.GUpdateGFilterList();
}
