// The two files the engine leaves for the window: what is written is read back whole, and what
// is not such a file (torn, foreign, damaged) is refused rather than half read.

#include "enginefiles/EngineStatus.h"
#include "enginefiles/ServerGroupList.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// Groups are given out of name order, and the first description holds a tab and a CR LF, so a
// round trip shows both the sorting and how those characters are written; alt.empty brings an
// empty description.
ServerGroupList sampleList()
{
    ServerGroupList list;
    list.server = QStringLiteral("news.example.net:563 (TLS)");
    // The time carries seconds (09:12:30), so an equal read-back shows that the written date keeps
    // them.
    list.fetched = QDateTime(QDate(2026, 12, 13), QTime(9, 12, 30), QTimeZone::utc());
    list.groups = {
        {"rec.music.misc", "Music\tlovers'\r\ngroup."}, {"comp.lang.c", "Discussion about C."}, {"alt.empty", ""}};
    return list;
}

} // namespace

// sampleList gives the groups as rec, comp, alt; they come back as alt, comp, rec. The tab, the CR
// and the LF of "Music\tlovers'\r\ngroup." each become one blank, so the two blanks before
// "group." come from the CR LF.
TEST(ServerGroupListTest, ReadsBackWhatItWritesSortedAndOnOneLineEach)
{
    QString failure;
    // failure is filled only when parse returns nothing; the assert prints it so a refused file
    // shows its reason.
    const std::optional<ServerGroupList> read = ServerGroupList::parse(sampleList().toBytes(), &failure);
    ASSERT_TRUE(read) << failure.toStdString();
    EXPECT_EQ(read->server, sampleList().server);
    EXPECT_EQ(read->fetched, sampleList().fetched);
    ASSERT_EQ(read->groups.size(), 3u);
    EXPECT_EQ(read->groups[0].name, "alt.empty");
    EXPECT_EQ(read->groups[0].description, "");
    EXPECT_EQ(read->groups[1].name, "comp.lang.c");
    EXPECT_EQ(read->groups[2].name, "rec.music.misc");
    EXPECT_EQ(read->groups[2].description, "Music lovers'  group.");
}

// One file parse must refuse: the row's name for RowName, its bytes, and the exact reason it must
// give.
struct BadList {
    const char *name;
    const char *bytes;
    const char *failure;
};

class ServerGroupListBadTest : public ::testing::TestWithParam<BadList> {};

TEST_P(ServerGroupListBadTest, IsRefusedWithItsReason)
{
    QString failure;
    EXPECT_FALSE(ServerGroupList::parse(GetParam().bytes, &failure));
    EXPECT_EQ(failure.toStdString(), GetParam().failure);
}

// An empty file and a file headed "vorpa-groups 2" are both refused as foreign, so the version on
// the first line is checked. A heading that stops after its server line is incomplete, and a
// fetched line that is no date has a reason of its own.
INSTANTIATE_TEST_SUITE_P(
    Files, ServerGroupListBadTest,
    ::testing::Values(BadList{"empty", "", "it is not a group list of vorpa-filter"},
                      BadList{"other_format", "vorpa-groups 2\nserver a\nfetched 2026-12-13T09:00:00Z\n",
                              "it is not a group list of vorpa-filter"},
                      BadList{"torn_heading", "vorpa-groups 1\nserver a\n", "its heading is incomplete"},
                      BadList{"bad_date", "vorpa-groups 1\nserver a\nfetched yesterday\n", "its date cannot be read"}),
    RowName());

// Trace: the a lines keep their order ("first a", "second a"), then the b lines keep theirs
// ("second", "first", then 0 to 99), which puts "second" at index 2, "first" at 3 and number i at
// 4 + i.
TEST(ServerGroupListTest, NameListedTwiceKeepsTheOrderOfItsLines)
{
    ServerGroupList list = sampleList();
    list.groups = {{"b", "second"}, {"a", "first a"}, {"b", "first"}, {"a", "second a"}};
    // More than an insertion sort handles, so that an unstable sort shows.
    for (int i = 0; i < 100; ++i)
        list.groups.push_back({"b", QByteArray::number(i)});
    const QByteArray written = list.toBytes();
    const std::optional<ServerGroupList> read = ServerGroupList::parse(written, nullptr);
    ASSERT_TRUE(read);
    // The bytes read and written again are the same, so a file that toBytes has already sorted is
    // not reordered by a second round.
    EXPECT_EQ(read->toBytes(), written);
    ASSERT_EQ(read->groups.size(), 104u);
    EXPECT_EQ(read->groups[0].description, "first a");
    EXPECT_EQ(read->groups[2].description, "second");
    EXPECT_EQ(read->groups[3].description, "first");
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(read->groups[size_t(4 + i)].description, QByteArray::number(i));
}

// A CR in a name is written as a blank, and sorted as written: read and written again, the list
// stays the same.
TEST(ServerGroupListTest, NameWithALineBreakSortsAsWritten)
{
    // A CR (0x0D) sorts before a blank (0x20), so the raw name "a\rz" would come before "a b";
    // written as "a z" it comes after, and that written order is the one that survives a reread.
    ServerGroupList list = sampleList();
    list.groups = {{"a\rz", ""}, {"a b", ""}};
    const QByteArray written = list.toBytes();
    // Each group line is the name, a tab, the description and an LF; an empty description leaves
    // "name\t\n".
    EXPECT_TRUE(written.endsWith("a b\t\na z\t\n")) << written.toStdString();
    const std::optional<ServerGroupList> read = ServerGroupList::parse(written, nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toBytes(), written);
}

// Unlike the torn_heading row, all three heading lines are here; only the LF after the last one is
// missing, and that is still accepted.
TEST(ServerGroupListTest, HeadingAloneWithoutItsLastLineFeedIsAnEmptyList)
{
    const std::optional<ServerGroupList> read = ServerGroupList::parse(
        "vorpa-groups 1\nserver a\nfetched 2026-12-13T09:12:30Z", nullptr);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->groups.empty());
}

// Cutting 4 bytes removes "up.\n" from the last line (rec.music.misc, the last after sorting).
// That line, without its LF, is dropped, and the two whole lines before it remain.
TEST(ServerGroupListTest, TornLastLineIsLeftOut)
{
    const QByteArray bytes = sampleList().toBytes();
    const std::optional<ServerGroupList> read = ServerGroupList::parse(bytes.left(bytes.size() - 4), nullptr);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->groups.size(), 2u);
    EXPECT_EQ(read->groups[1].name, "comp.lang.c");
}

TEST(EngineStatusTest, ReadsBackEveryField)
{
    EngineStatus status;
    status.pid = 4711;
    status.runningSince = QDateTime(QDate(2026, 12, 13), QTime(9, 12), QTimeZone::utc());
    status.passStarted = status.runningSince.addSecs(60);
    status.passEnded = status.runningSince.addSecs(65);
    status.articles = 1234;
    status.mailed = 3;
    // Failed is paired with a failure text and a server reply; the second half of the test shows
    // what Passed looks like without them.
    status.outcome = EngineStatus::Outcome::Failed;
    status.failure = QStringLiteral("the mail server smtp.example.net:587 refused the login");
    // A reply of two lines, and a letter beyond Latin-1, stay on one line of the file.
    status.reply = QStringLiteral("535 5.7.8 Authentication\r\n535 credentials invalid \u2013 retry");
    status.waiting = 3;
    status.waitingReason = QStringLiteral("the mail server refuses mail for now: 550 5.4.5 Daily user sending quota "
                                          "exceeded");
    // An interval of 0 must read back as 0, not as a missing field.
    status.intervalSeconds = 0;
    status.nextPass = status.runningSince.addSecs(7200);
    status.ended = status.runningSince.addSecs(9000);
    const std::optional<EngineStatus> read = EngineStatus::parse(status.toBytes());
    ASSERT_TRUE(read);
    // Equal bytes after a reread show that every field is written, not just the ones checked
    // below.
    EXPECT_EQ(read->toBytes(), status.toBytes());
    EXPECT_EQ(read->pid, 4711);
    EXPECT_EQ(read->articles, 1234);
    EXPECT_EQ(read->mailed, 3);
    EXPECT_EQ(read->outcome, EngineStatus::Outcome::Failed);
    EXPECT_EQ(read->failure, status.failure);
    // The CR LF of the reply became two blanks, and the en dash (U+2013), beyond Latin-1, is kept.
    EXPECT_EQ(read->reply, QStringLiteral("535 5.7.8 Authentication  535 credentials invalid \u2013 retry"));
    EXPECT_EQ(read->waiting, 3);
    EXPECT_EQ(read->waitingReason, status.waitingReason);
    // The reason is written after the key waiting-reason and one blank, on a single line.
    EXPECT_TRUE(status.toBytes().contains("\nwaiting-reason the mail server refuses mail for now: 550 5.4.5 Daily "
                                          "user sending quota exceeded\n"));
    EXPECT_EQ(read->intervalSeconds, 0.0);
    EXPECT_EQ(read->nextPass, status.nextPass);
    EXPECT_EQ(read->ended, status.ended);
    // With passEnded 5 s after passStarted and ended set, passRunning() reports false.
    EXPECT_FALSE(read->passRunning());

    status.outcome = EngineStatus::Outcome::Passed;
    status.failure.clear();
    status.reply.clear();
    status.intervalSeconds = 3600;
    // A Passed status with an empty failure and an empty reply still parses, and the interval
    // comes back as 3600.0.
    const std::optional<EngineStatus> passed = EngineStatus::parse(status.toBytes());
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->outcome, EngineStatus::Outcome::Passed);
    EXPECT_TRUE(passed->failure.isEmpty());
    EXPECT_EQ(passed->intervalSeconds, 3600.0);
}

// A file of an engine from before the outcome: every field it has, and nothing of the outcome.
TEST(EngineStatusTest, FileOfAnOlderEngineReadsWithTheOutcomeUnknown)
{
    // The file has no outcome, waiting or interval lines, and each of those fields takes its zero
    // or Unknown value.
    const std::optional<EngineStatus> read = EngineStatus::parse(
        "vorpa-filter-status 1\npid 12\nrunning-since 2026-12-13T09:12:00Z\npass-started 2026-12-13T10:00:00Z\n"
        "pass-ended 2026-12-13T10:00:04Z\narticles 4\nmailed 0\nended 2026-12-13T10:00:05Z\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->articles, 4);
    EXPECT_TRUE(read->ended.isValid());
    EXPECT_EQ(read->outcome, EngineStatus::Outcome::Unknown);
    EXPECT_FALSE(read->waiting);
    EXPECT_FALSE(read->intervalSeconds);
}

// Only a name and bytes: parse returns an optional and gives no reason.
struct BadStatus {
    const char *name;
    const char *bytes;
};

class EngineStatusBadTest : public ::testing::TestWithParam<BadStatus> {};

TEST_P(EngineStatusBadTest, IsNoStatus)
{
    EXPECT_FALSE(EngineStatus::parse(GetParam().bytes));
}

// Unlike a group list, a status whose last line lacks its LF is refused whole. pid and
// running-since are required. A known key whose value cannot be read (mailed, running-since,
// waiting), or that has no value at all (ended), refuses the file, and so does a file without the
// heading line.
INSTANTIATE_TEST_SUITE_P(
    Files, EngineStatusBadTest,
    ::testing::Values(
        BadStatus{"empty", ""},
        BadStatus{"torn_last_line", "vorpa-filter-status 1\npid 12\nrunning-since 2026-12-13T09:12:00Z"},
        BadStatus{"no_pid", "vorpa-filter-status 1\nrunning-since 2026-12-13T09:12:00Z\n"},
        BadStatus{"no_start", "vorpa-filter-status 1\npid 12\n"},
        BadStatus{"bad_number", "vorpa-filter-status 1\npid 12\nrunning-since 2026-12-13T09:12:00Z\nmailed "
                                "three\n"},
        BadStatus{"bad_time", "vorpa-filter-status 1\npid 12\nrunning-since noon\n"},
        BadStatus{"bad_waiting", "vorpa-filter-status 1\npid 12\nrunning-since 2026-12-13T09:12:00Z\nwaiting some\n"},
        BadStatus{"line_without_value", "vorpa-filter-status 1\npid 12\nrunning-since "
                                        "2026-12-13T09:12:00Z\nended\n"},
        BadStatus{"foreign_file", "pid 12\nrunning-since 2026-12-13T09:12:00Z\n"}),
    RowName());

// The unknown key groups is skipped and the rest is read; contrast the bad_number row, where a
// known key with a bad value refuses the file.
TEST(EngineStatusTest, KeyOfALaterEngineIsPassedOver)
{
    const std::optional<EngineStatus> read = EngineStatus::parse(
        "vorpa-filter-status 1\npid 12\nrunning-since 2026-12-13T09:12:00Z\ngroups 7\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pid, 12);
}
