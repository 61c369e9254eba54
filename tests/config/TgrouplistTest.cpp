/*
 * Drives a list of newsgroups, each with its own filter terms, plus a list of general terms, and
 * checks what it writes into the window controls it was built on. The fixture initialises the list
 * on fresh in-memory controls, so each fixture test starts from the empty state the first test
 * checks. Most tests call the list's public methods and then read the controls back. The last two
 * compare a deferred refresh with refreshes after every call, and destroy a very long list.
 */
#include "config/Tgrouplist.h"
#include "config/Errors.h"
#include "tests/support/MemoryControls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using G = GroupControls::Control;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class TgrouplistTest : public testing::Test {
protected:
    // init runs before any test body, so the controls already hold what the list sets up.
    TgrouplistTest() { list.init(); }

    // Getgrouplist fills the list passed in; the tests show the order is newest group first.
    StringList names() const
    {
        StringList result;
        list.Getgrouplist(result);
        return result;
    }

    // Declared before list, so it is constructed before list receives it and destroyed after list.
    MemoryControls window;
    Tgrouplist list{window};
};

TEST_F(TgrouplistTest, InitLeavesTheGroupControlsEmpty)
{
    EXPECT_THAT(window.items(G::LCurrentGroups), IsEmpty());
    EXPECT_THAT(window.items(G::LSfilters), IsEmpty());
    EXPECT_EQ(window.text(G::ENewGroup), "");
    EXPECT_FALSE(window.isEnabled(G::BTDeleteGroup));
    EXPECT_FALSE(window.isEnabled(G::BtAddSfilter));
}

TEST_F(TgrouplistTest, NamesAreLoweredOnlyInAToZAndNeverDuplicated)
{
    list.AddNewsgroup("Comp.Sys.Misc");
    window.setText(G::ENewGroup, "typed");
    list.AddNewsgroup("comp.sys.misc"); // present: no change, no refresh
    list.AddNewsgroup("De.\xC4rger"); // Ä (Windows-1252) stays as it is
    EXPECT_THAT(names(), ElementsAre("de.\xC4rger", "comp.sys.misc"));
    EXPECT_TRUE(list.present("comp.sys.misc"));
    // Lowering happens only when a group is added; present compares the name exactly.
    EXPECT_FALSE(list.present("Comp.Sys.Misc"));

    list.AddNewsgroup("COMP.SYS.MISC");
    // This is still the last group added, not comp.sys.misc. The all-capital name lowers to a name
    // already present, so nothing is added and nothing is refreshed.
    EXPECT_EQ(window.text(G::ENewGroup), "de.\xC4rger");
}

TEST_F(TgrouplistTest, NewestGroupComesFirstAndBecomesCurrent)
{
    list.AddNewsgroup("a");
    list.AddSFilter("a", "x");
    list.AddNewsgroup("b");
    list.AddNewsgroup("c");
    list.AddSFilter("c", "t1");
    list.AddSFilter("c", "t2");

    // Both controls carry the same groups, newest first.
    EXPECT_THAT(window.items(G::LCurrentGroups), ElementsAre("c", "b", "a"));
    EXPECT_THAT(window.items(G::CCurrentGroup), ElementsAre("c", "b", "a"));
    EXPECT_EQ(window.text(G::ENewGroup), "c");
    EXPECT_EQ(window.text(G::CCurrentGroup), "c");
    // These are the terms of c, the current group, in the order they were added.
    EXPECT_THAT(window.items(G::LSfilters), ElementsAre("t1", "t2"));
    EXPECT_TRUE(window.isEnabled(G::BtDelSfilter));
    EXPECT_TRUE(window.isEnabled(G::BTDeleteGroup));
    EXPECT_TRUE(window.isEnabled(G::BtAddSfilter));
}

TEST_F(TgrouplistTest, DeletingKeepsTheOrderOfTheOthers)
{
    for (const char *name : {"a", "b", "c"})
        list.AddNewsgroup(name);
    EXPECT_TRUE(list.DeleteNewsgroup("b"));
    EXPECT_THAT(names(), ElementsAre("c", "a"));
    EXPECT_TRUE(list.DeleteNewsgroup("c"));
    EXPECT_THAT(window.items(G::LCurrentGroups), ElementsAre("a"));
    EXPECT_EQ(window.text(G::CCurrentGroup), "a");
    // Deleting does not lower the name, so "A" does not match "a" and false is returned.
    EXPECT_FALSE(list.DeleteNewsgroup("A")); // compared exactly
    EXPECT_THAT(names(), ElementsAre("a"));
}

TEST_F(TgrouplistTest, DeletingTheOnlyGroupEmptiesTheControls)
{
    list.AddNewsgroup("only");
    list.AddSFilter("only", "term");
    EXPECT_TRUE(list.DeleteNewsgroup("only"));
    EXPECT_THAT(window.items(G::LCurrentGroups), IsEmpty());
    EXPECT_THAT(window.items(G::LSfilters), IsEmpty());
    EXPECT_EQ(window.text(G::ENewGroup), "");
    EXPECT_FALSE(window.isEnabled(G::BTDeleteGroup));
    EXPECT_FALSE(window.isEnabled(G::BtAddSfilter));
    // The combo box is left alone when there is no group.
    EXPECT_EQ(window.text(G::CCurrentGroup), "only");
    // A name re-added after deletion is a fresh group.
    list.AddNewsgroup("only");
    // It is seeded with a value so the check shows the call replaces the contents rather than
    // appending to them.
    StringList terms{"stale"};
    EXPECT_TRUE(list.GetSfilterlist("only", terms));
    EXPECT_THAT(terms, IsEmpty());
}

TEST_F(TgrouplistTest, SpecificTermsFindTheirGroupOnlyByExactName)
{
    list.AddNewsgroup("comp.lang");
    // A group is found only by its exact, already lowered name; on a miss false is returned.
    EXPECT_FALSE(list.AddSFilter("Comp.Lang", "x"));
    EXPECT_TRUE(list.AddSFilter("comp.lang", "x"));
    // A repeated term is stored a second time, not refused.
    EXPECT_TRUE(list.AddSFilter("comp.lang", "x"));

    StringList terms{"stale"};
    // An unknown group returns false and still leaves the out-list empty.
    EXPECT_FALSE(list.GetSfilterlist("nowhere", terms));
    EXPECT_THAT(terms, IsEmpty());
    EXPECT_TRUE(list.GetSfilterlist("comp.lang", terms));
    EXPECT_THAT(terms, ElementsAre("x", "x"));
}

TEST_F(TgrouplistTest, SpecificListFollowsTheCurrentGroupText)
{
    list.AddNewsgroup("a");
    list.AddSFilter("a", "ta");
    list.AddNewsgroup("b");
    window.setText(G::CCurrentGroup, "a");
    // The terms shown follow the combo box text, not the newest group.
    list.GUpdateSFilterlist();
    EXPECT_THAT(window.items(G::LSfilters), ElementsAre("ta"));
    EXPECT_TRUE(window.isEnabled(G::BtDelSfilter));
    // "A" matches no group, so the list empties and the delete button is disabled.
    window.setText(G::CCurrentGroup, "A");
    list.GUpdateSFilterlist();
    EXPECT_THAT(window.items(G::LSfilters), IsEmpty());
    EXPECT_FALSE(window.isEnabled(G::BtDelSfilter));
}

TEST_F(TgrouplistTest, GeneralTermsKeepDuplicatesAndRemoveTheFirstEqualIgnoringCase)
{
    EXPECT_FALSE(window.isEnabled(G::BtDelGfilter));
    list.AddGFilter("Linux");
    list.AddGFilter("linux");
    list.AddGFilter("Linux");
    EXPECT_THAT(window.items(G::LGfilters), ElementsAre("Linux", "linux", "Linux"));
    EXPECT_TRUE(window.isEnabled(G::BtDelGfilter));

    // Only the first entry equal ignoring case goes, here "Linux" at index 0.
    list.RemoveGFilter("linux");
    EXPECT_THAT(list.filters(), ElementsAre("linux", "Linux"));
    list.RemoveGFilter("LINUX");
    list.RemoveGFilter("linux");
    EXPECT_THAT(window.items(G::LGfilters), IsEmpty());
    EXPECT_FALSE(window.isEnabled(G::BtDelGfilter));
}

TEST_F(TgrouplistTest, CaseIsIgnoredBeyondAsciiToo)
{
    // 0xC4 and 0xE4 are the upper- and lower-case forms of the same letter in Windows-1252.
    list.AddGFilter("\xC4pfel"); // Äpfel
    list.RemoveGFilter("\xE4PFEL"); // äPFEL
    EXPECT_THAT(list.filters(), IsEmpty());
}

TEST_F(TgrouplistTest, RemovingAnAbsentTermRaisesAndChangesNothing)
{
    list.AddGFilter("keep");
    list.AddNewsgroup("g");
    list.AddSFilter("g", "kept");
    // The sentinels show whether a failed removal refreshed the controls.
    window.setItems(G::LGfilters, {"sentinel"});
    window.setItems(G::LSfilters, {"sentinel"});

    try {
        list.RemoveGFilter("absent");
        FAIL() << "no error raised";
    } catch (const ListIndexError &error) {
        EXPECT_STREQ(error.what(), "List index out of bounds");
    }
    EXPECT_THROW(list.removeSFilter("g", "absent"), ListIndexError);
    EXPECT_THAT(list.filters(), ElementsAre("keep"));
    EXPECT_THAT(window.items(G::LGfilters), ElementsAre("sentinel")); // not refreshed
    EXPECT_THAT(window.items(G::LSfilters), ElementsAre("sentinel"));

    // An unknown group is no error: nothing changes, the list is refreshed.
    EXPECT_FALSE(list.removeSFilter("nowhere", "kept"));
    // Specific terms are also matched ignoring case.
    EXPECT_TRUE(list.removeSFilter("g", "KEPT"));
    EXPECT_THAT(window.items(G::LSfilters), IsEmpty());
}

TEST_F(TgrouplistTest, DeferredRefreshLeavesWhatTheRefreshesOneByOneLeave)
{
    MemoryControls stepwise;
    // The reference list has its own controls and refreshes after every call.
    Tgrouplist reference(stepwise);
    reference.init();
    list.init();
    // The same additions, with the current group's text changed by hand in between.
    auto apply = [](Tgrouplist &l) {
        l.AddGFilter("g1");
        l.AddNewsgroup("A");
        l.AddSFilter("a", "t1");
        l.AddNewsgroup("b");
        l.AddNewsgroup("a");
        l.AddSFilter("a", "t2");
        l.AddSFilter("b", "t3");
    };
    apply(reference);
    {
        // While this object lives the controls stay untouched; one refresh follows at the end of
        // its scope.
        Tgrouplist::DeferredRefresh deferred(list);
        apply(list);
        EXPECT_THAT(window.items(G::LCurrentGroups), IsEmpty()); // held back
    }
    // The two sets of controls are compared whole.
    EXPECT_EQ(window, stepwise);
    // b stays current. Re-adding "a" finds the name present (first added as "A" and lowered), so
    // nothing changes, and the list shows b's term.
    EXPECT_THAT(window.items(G::LSfilters), ElementsAre("t3"));
}

TEST_F(TgrouplistTest, AVeryLongChainIsDestroyedWithoutDeepRecursion)
{
    MemoryControls quiet;
    // These controls are filled but never read beyond a size check.
    auto big = std::make_unique<Tgrouplist>(quiet);
    {
        // Deferring turns 300000 refreshes into one.
        Tgrouplist::DeferredRefresh deferred(*big);
        for (int i = 0; i < 300000; ++i)
            big->AddNewsgroup("g" + std::to_string(i));
    }
    EXPECT_EQ(quiet.items(G::LCurrentGroups).size(), 300000u);
    // Destroying the list here is the step under test. A destructor that recursed once per group
    // could exhaust the stack at this size.
    big.reset();
}

} // namespace
