#pragma once

#include "config/GroupControls.h"
#include "config/TNewsgroup.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

// The newsgroups to check, each with its own filter terms, and the general filter terms.
// Every change ends by refreshing the window's controls that show the list.
class Tgrouplist {
public:
    explicit Tgrouplist(GroupControls &controls);
    ~Tgrouplist();
    Tgrouplist(const Tgrouplist &) = delete;
    Tgrouplist &operator=(const Tgrouplist &) = delete;

    // A newsgroup name as the list stores it: A to Z lowered, every other byte unchanged.
    static std::string lowerCase(std::string name);

    void init();
    bool present(const std::string &name) const;
    void AddNewsgroup(std::string name);
    bool DeleteNewsgroup(const std::string &name);
    void Getgrouplist(StringList &list) const;
    bool AddSFilter(const std::string &group, std::string term);
    void AddGFilter(std::string term);
    // Both raise ListIndexError when the group holds no term equal to term (case ignored).
    bool removeSFilter(const std::string &group, const std::string &term);
    void RemoveGFilter(const std::string &term);
    bool GetSfilterlist(const std::string &group, StringList &list) const;

    void GUpdateGrouplist();
    void GUpdateSgroup();
    void GUpdateSFilterlist();
    void GUpdateGFilterList();

    const TNewsgroup *groups() const { return Groups.get(); }
    const StringList &filters() const { return Filters; }

    // Holds back the refreshes while it lives and runs, when it ends, those that were asked
    // for. Every refresh rebuilds its controls from the list and CCurrentGroup's text, so the
    // controls end exactly as the refreshes one by one would leave them, in linear time.
    class DeferredRefresh {
    public:
        explicit DeferredRefresh(Tgrouplist &list);
        ~DeferredRefresh();
        DeferredRefresh(const DeferredRefresh &) = delete;
        DeferredRefresh &operator=(const DeferredRefresh &) = delete;

    private:
        Tgrouplist &m_list;
    };

private:
    enum Refresh : unsigned { GroupList = 1, SFilterList = 2, GFilterList = 4 };
    void refresh(Refresh which);
    // GUpdateSgroup with the names of the groups, in chain order, at hand.
    void updateSgroup(const StringList &names);
    TNewsgroup *find(const std::string &group) const;
    void clearGroups();

    GroupControls &m_controls;
    std::unique_ptr<TNewsgroup> Groups; // most recently added first
    StringList Filters;

    // Name to entry, so that looking a group up does not walk the chain; the keys view the
    // entries' own names.
    std::unordered_map<std::string_view, TNewsgroup *> m_index;
    mutable TNewsgroup *m_lastFound = nullptr;

    // Refreshes held back by a DeferredRefresh
    int m_deferDepth = 0;
    unsigned m_pending = 0;
};
