// vorpa.journal: what became of each match, across runs, torn lines, a full disk and its
// compaction.

#include "engine/MailJournal.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimeZone>

using ::testing::HasSubstr;
using State = MailJournal::State;

namespace {

// The fixed instant that every journal in these tests reads as its clock: each line they record
// carries 2026-05-01T10:00:00Z, and compaction measures ages against it.
const QDateTime now(QDate(2026, 5, 1), QTime(10, 0, 0), QTimeZone::utc());

// The brace order follows the fields of Match: Message-ID, group, article number, then detail.
MailJournal::Match match(const char *id, long long number, const char *group = "alt.a", const char *detail = "")
{
    return {id, group, number, detail};
}

// The article numbers alone, in the order given, so a pending list compares as a plain vector.
std::vector<long long> numbers(const std::vector<MailJournal::Match> &matches)
{
    std::vector<long long> found;
    for (const MailJournal::Match &m : matches)
        found.push_back(m.number);
    return found;
}

} // namespace

class MailJournalTest : public ::testing::Test {
protected:
    // The clock is set before open because opening may already compact by age. A failed assertion
    // ends only this helper, not the calling test.
    void openJournal(MailJournal &journal, MailJournal::Access access = MailJournal::Access::Append)
    {
        journal.setClock([] { return now; });
        const std::optional<QString> failure = journal.open(access);
        ASSERT_FALSE(failure) << failure->toStdString();
    }

    TempDir directory;
};

TEST_F(MailJournalTest, EventsSurviveTheRunAndTheLastOneCounts)
{
    {
        MailJournal journal;
        openJournal(journal);
        EXPECT_FALSE(journal.record(State::Pending, match("<a@x>", 3)));
        EXPECT_FALSE(journal.record(State::Pending, match("<b@x>", 4)));
        EXPECT_FALSE(journal.record(State::Pending, match("<c@x>", 2, "alt.other")));
        EXPECT_FALSE(journal.record(State::Mailed, match("<a@x>", 3)));
        // The CR LF inside the detail comes out as two blanks on the journal line, so one event
        // stays one line (checked below).
        EXPECT_FALSE(journal.record(State::Refused, match("<d@x>", 9, "alt.a", "552 5.3.4 too big\r\nsecond line")));
        EXPECT_FALSE(journal.record(State::Pending, match("<f@x>", 11, "alt.a", "the term")));
        // Gone settles a Message-ID that was never pending.
        EXPECT_FALSE(journal.record(State::Gone, match("<e@x>", 10)));
    }
    const std::string text = TempDir::readFile(MailJournal::fileName);
    EXPECT_THAT(text, HasSubstr("2026-05-01T10:00:00Z mailed alt.a 3 <a@x>\n"));
    EXPECT_THAT(text, HasSubstr("2026-05-01T10:00:00Z refused alt.a 9 <d@x> 552 5.3.4 too big  second line\n"));

    MailJournal journal;
    openJournal(journal);
    EXPECT_EQ(journal.state("<a@x>"), State::Mailed);
    EXPECT_TRUE(journal.isSettled("<a@x>"));
    EXPECT_EQ(journal.state("<b@x>"), State::Pending);
    EXPECT_FALSE(journal.isSettled("<b@x>"));
    EXPECT_TRUE(journal.isSettled("<d@x>"));
    EXPECT_TRUE(journal.isSettled("<e@x>"));
    EXPECT_EQ(journal.state("<never@x>"), std::nullopt);
    EXPECT_EQ(journal.recordedGroup("<c@x>"), "alt.other");
    // a@x left the pending list once it was mailed; b@x and f@x stay in the order they were
    // recorded, and c@x lists only under its own group.
    EXPECT_EQ(numbers(journal.pending("alt.a")), (std::vector<long long>{4, 11}));
    EXPECT_EQ(journal.pending("alt.a").back().detail, "the term");
    EXPECT_EQ(numbers(journal.pending("alt.other")), std::vector<long long>{2});
}

// A crash cuts the last line short: it is passed over (and compacted away), and the next
// events start a line of their own; the events of a digest's matches go as one run of lines.
TEST_F(MailJournalTest, LineCutShortIsPassedOver)
{
    // The second line has no newline: it is the fragment a crash can leave.
    TempDir::writeFile(MailJournal::fileName, "2026-05-01T09:00:00Z mailed alt.a 1 <a@x>\n"
                                              "2026-05-01T09:00:01Z mail");
    {
        MailJournal journal;
        openJournal(journal);
        EXPECT_TRUE(journal.isSettled("<a@x>"));
        // The middle match has no Message-ID; the expected text below shows the b@x and c@x lines
        // back to back, so it adds no line between them.
        const std::vector<MailJournal::Match> digest = {match("<b@x>", 2), match("", 4), match("<c@x>", 3)};
        EXPECT_FALSE(journal.record(State::Mailed, digest));
    }
    MailJournal journal;
    openJournal(journal);
    EXPECT_TRUE(journal.isSettled("<a@x>"));
    EXPECT_TRUE(journal.isSettled("<b@x>"));
    EXPECT_TRUE(journal.isSettled("<c@x>"));
    // The leading "\n" shows that b@x starts a line of its own and is not glued to the torn
    // fragment.
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), HasSubstr("\n2026-05-01T10:00:00Z mailed alt.a 2 <b@x>\n"
                                                                    "2026-05-01T10:00:00Z mailed alt.a 3 <c@x>\n"));
}

TEST_F(MailJournalTest, BlanksInAMessageIdStayOneField)
{
    {
        MailJournal journal;
        openJournal(journal);
        // The blank and the tab must come back as part of one Message-ID and not split the line
        // into more fields.
        EXPECT_FALSE(journal.record(State::Mailed, match("<a b\tc@x>", 1)));
    }
    MailJournal journal;
    openJournal(journal);
    EXPECT_TRUE(journal.isSettled("<a b\tc@x>"));
    EXPECT_EQ(journal.state("<a@x>"), std::nullopt);
}

// The journal is on the disk, with its heading, as soon as it is opened to append: the first
// mail of a new folder is recorded as every other.
TEST_F(MailJournalTest, OpenedToAppendItIsMade)
{
    MailJournal journal;
    openJournal(journal);
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), ::testing::StartsWith("# vorpa-filter: "));
}

// How long a match has waited: from its first pending line, whatever pending lines follow,
// across a compaction and a new run; a notice settles it, and an older engine's "refused" too.
TEST_F(MailJournalTest, PendingKeepsItsFirstTime)
{
    // 23 lines: waits@x pending on 04-20 and again on 04-29, a refusal, and 20 mailed entries 61
    // days before the clock, which a retention of 30 days and 3 newest entries can drop.
    std::string text = "2026-04-20T08:00:00Z pending alt.a 1 <waits@x> term\n"
                       "2026-04-21T08:00:00Z refused alt.a 2 <old-refusal@x> 552 too big\n";
    for (int i = 0; i < 20; ++i)
        text += "2026-03-01T00:00:00Z mailed alt.a " + std::to_string(10 + i) + " <m" + std::to_string(i) + "@x>\n";
    text += "2026-04-29T08:00:00Z pending alt.a 1 <waits@x> term\n";
    TempDir::writeFile(MailJournal::fileName, text);
    const QDateTime first(QDate(2026, 4, 20), QTime(8, 0), QTimeZone::utc());
    {
        MailJournal journal(MailJournal::Retention{30, 3});
        openJournal(journal);
        // Opening must have rewritten the file, so the times below are checked after a compaction.
        ASSERT_NE(TempDir::readFile(MailJournal::fileName), text) << "compacted";
        EXPECT_EQ(journal.pendingSince("<waits@x>"), first);
        EXPECT_EQ(journal.state("<old-refusal@x>"), State::Refused);
        // Recording pending again leaves the first time in place.
        EXPECT_FALSE(journal.record(State::Pending, match("<waits@x>", 1, "alt.a", "term")));
        EXPECT_EQ(journal.pendingSince("<waits@x>"), first);
        EXPECT_FALSE(journal.record(State::Pending, match("<new@x>", 3)));
        // A Message-ID that was never pending takes the clock's time.
        EXPECT_EQ(journal.pendingSince("<new@x>"), now);
    }
    {
        MailJournal journal;
        openJournal(journal);
        EXPECT_EQ(journal.pendingSince("<waits@x>"), first);
        EXPECT_FALSE(journal.record(State::Noticed, match("<waits@x>", 1, "alt.a", "too large: 552 5.3.4")));
    }
    MailJournal journal;
    openJournal(journal);
    EXPECT_EQ(journal.state("<waits@x>"), State::Noticed);
    EXPECT_TRUE(journal.isSettled("<waits@x>"));
    EXPECT_EQ(journal.pendingSince("<waits@x>"), std::nullopt);
    // Only new@x is still pending in alt.a, because waits@x was settled by its notice.
    EXPECT_EQ(numbers(journal.pending("alt.a")), std::vector<long long>{3});
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName),
                HasSubstr("2026-05-01T10:00:00Z noticed alt.a 1 <waits@x> too large: 552 5.3.4\n"));
}

// A dry run remembers what it would mail, for the rest of the run alone.
TEST_F(MailJournalTest, ReadOnlyWritesNothing)
{
    MailJournal journal;
    openJournal(journal, MailJournal::Access::ReadOnly);
    // No failure is reported and the event counts for this journal's lifetime, but no file is
    // made.
    EXPECT_FALSE(journal.record(State::Mailed, match("<a@x>", 1)));
    EXPECT_TRUE(journal.isSettled("<a@x>"));
    EXPECT_FALSE(std::filesystem::exists(MailJournal::fileName));
}

TEST_F(MailJournalTest, FullDiskIsReported)
{
    // The file starts at 301 bytes, so a size limit of 310 leaves 9 bytes, fewer than one event
    // line with its timestamp and long Message-ID needs.
    TempDir::writeFile(MailJournal::fileName, std::string(300, '#') + "\n");
    MailJournal journal;
    openJournal(journal);
    std::optional<QString> failure;
    {
        // Scoped so that the limit is lifted again before the assertions and the journal's
        // destruction.
        const FileSizeLimit disk(310);
        failure = journal.record(State::Mailed, match("<a-long-message-id@example.test>", 1));
    }
    ASSERT_TRUE(failure);
    EXPECT_THAT(failure->toStdString(), HasSubstr("cannot write vorpa.journal"));
}

// Compaction keeps what is pending, what is younger than the days and the newest entries.
struct CompactionCase {
    const char *name;
    // Dated 2026-03-02, 60 days before the clock.
    int oldEntries; // settled, 40 days old
    // Dated 2026-04-30, one day before the clock.
    int youngEntries; // settled, a day old
    bool oldPending; // one more old entry, still pending
    std::vector<std::string> kept; // Message-IDs still known after the compaction
    // Whether opening changed the file on disk.
    bool rewritten;
};

class MailJournalCompactionTest
    : public MailJournalTest
    , public ::testing::WithParamInterface<CompactionCase> {};

TEST_P(MailJournalCompactionTest, DropsOnlyWhatIsOldAndBeyondTheNewest)
{
    const CompactionCase &row = GetParam();
    std::string text;
    int number = 0;
    // Entries are numbered from 1 in the order they are added; the number is both the article
    // number and the Message-ID "<n@x>", so an old pending entry is always <1@x>.
    auto add = [&](const char *time, const char *state) {
        ++number;
        text += std::string(time) + " " + state + " alt.a " + std::to_string(number) + " <" + std::to_string(number)
                + "@x>\n";
    };
    if (row.oldPending)
        add("2026-03-01T00:00:00Z", "pending");
    for (int i = 0; i < row.oldEntries; ++i)
        add("2026-03-02T00:00:00Z", "mailed");
    for (int i = 0; i < row.youngEntries; ++i)
        add("2026-04-30T00:00:00Z", "mailed");
    TempDir::writeFile(MailJournal::fileName, text);

    MailJournal journal(MailJournal::Retention{30, 3});
    openJournal(journal);
    std::vector<std::string> kept;
    // Every Message-ID written is probed, so a dropped entry shows as a missing one in `kept`.
    for (int i = 1; i <= number; ++i) {
        const std::string id = "<" + std::to_string(i) + "@x>";
        if (journal.state(QByteArray::fromStdString(id)))
            kept.push_back(id);
    }
    EXPECT_EQ(kept, row.kept);
    EXPECT_EQ(TempDir::readFile(MailJournal::fileName) != text, row.rewritten);

    // A second opening must still know every kept entry, so the rewritten file reads back.
    MailJournal again(MailJournal::Retention{30, 3});
    openJournal(again);
    for (const std::string &id : row.kept)
        EXPECT_TRUE(again.state(QByteArray::fromStdString(id))) << id;
}

// Traced with 30 days and 3 newest: 3 entries in all drop nothing and leave the file as it was; 20
// old keep <18@x> to <20@x>; 20 old and 5 young keep all 5 young, which are more than 3; an old
// pending <1@x> stays beside the newest three, <19@x> to <21@x>.
INSTANTIATE_TEST_SUITE_P(
    Retention, MailJournalCompactionTest,
    ::testing::Values(CompactionCase{"nothing_to_drop", 2, 1, false, {"<1@x>", "<2@x>", "<3@x>"}, false},
                      CompactionCase{"old_beyond_the_newest", 20, 0, false, {"<18@x>", "<19@x>", "<20@x>"}, true},
                      CompactionCase{
                          "young_ones_stay", 20, 5, false, {"<21@x>", "<22@x>", "<23@x>", "<24@x>", "<25@x>"}, true},
                      CompactionCase{"pending_stays", 20, 0, true, {"<1@x>", "<19@x>", "<20@x>", "<21@x>"}, true}),
    RowName());
