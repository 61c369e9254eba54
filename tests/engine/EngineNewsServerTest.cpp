// News servers as they are and as a hostile one may be, played by a scripted server: logins
// asked for anywhere, refusals in the middle of a scan, gaps of millions of numbers, replies
// without end, numbers near 2^63. Each row checks every command sent and the marks left.

#include "enginefiles/EngineStatus.h"
#include "tests/engine/EngineRun.h"
#include "tests/engine/NewsScript.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

// Credentials for the host the scripted server listens on. Rows that set .netrc expect exactly
// this login and password to appear in their AUTHINFO USER and AUTHINFO PASS commands, so the two
// must change together.
const std::string netrc = "machine 127.0.0.1 login ann password s3cret\n";

// "S:" rows of a LISTGROUP that finds nothing in chunks twice as wide each time (up to half the
// largest number), from first on, until the chunk that reaches last, which lists last; and the
// commands that ask for them.
struct ListedGap {
    // "C:" command rows and "S:" reply rows, alternating and in the order the engine sends and
    // reads them. They are ready to be spliced into a NewsScript's script after its GROUP reply.
    std::vector<std::string> script;
    // The same commands without their "C: " prefix, in the same order, to be appended to the row's
    // expectedCommands so both lists stay in step.
    std::vector<std::string> commands;
};

// The first chunk is 10000 wide and each later one twice as wide. Every chunk but the last is
// answered as empty, and the last is answered with the single number last. Worked example: first 2
// and last 200000 give 2-10001, 10002-30001, 30002-70001, 70002-150001, then 150002-200000. The
// last of these is cut short because 200000 - 150002 = 49998 is below the width of 160000. That
// makes five LISTGROUPs in all.
ListedGap listedGap(const std::string &group, long long first, long long last)
{
    ListedGap gap;
    long long width = 10000;
    for (;;) {
        // Compares the distance last - first rather than computing first + width. With first at
        // least 1 and last at most the largest long long, the subtraction cannot overflow. Once
        // the distance is below the width, first + width - 1 would reach or pass last, so the
        // chunk ends at last.
        const long long chunkLast = last - first < width ? last : first + width - 1;
        const std::string command = "LISTGROUP " + group + " " + std::to_string(first) + "-"
                                    + std::to_string(chunkLast);
        gap.commands.push_back(command);
        gap.script.push_back("C: " + command);
        // Only the chunk that ends at last lists anything. Its reply is a multi-line block in one
        // "S:" row: the 211 line claiming one article numbered last, the number itself, and the
        // terminating dot.
        if (chunkLast == last) {
            gap.script.push_back("S: 211 1 " + std::to_string(last) + " " + std::to_string(last) + " " + group + "\r\n"
                                 + std::to_string(last) + "\r\n.");
            // Every path out of the loop returns here, so the script always ends with the chunk
            // that lists last.
            return gap;
        }
        // An empty chunk: count and bounds of 0, and a block holding only its terminating dot.
        gap.script.push_back("S: 211 0 0 0 " + group + "\r\n.");
        first = chunkLast + 1;
        // The cap holds width at no more than half the largest long long. The next width * 2
        // therefore stays within range even when the walk runs up to the largest number, as in
        // largestCounts.
        width = std::min(std::numeric_limits<long long>::max() / 2, width * 2);
    }
}

// Builds a row where the mark is 1-1 and the group claims articles 1-200000 in full-header mode.
// The engine is expected to find the one article past the gap by ranged LISTGROUPs, and to HEAD
// only 200000 rather than each number in between. The row expects the log to count 2-200000 as
// scanned, and expects the newsrc to read 1-1 afterwards.
NewsScript headAfterAGap()
{
    // The gap starts one past the mark of 1 and ends at the newest number the GROUP reply claims.
    const ListedGap gap = listedGap("alt.a", 2, 200000);
    // CAPABILITIES is refused with 500, so the engine works without a capability list. The GROUP
    // reply claims two articles between 1 and 200000.
    NewsScript row{.name = "gap_of_numbers_listed_not_asked_one_by_one",
                   .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                              "S: 500 unknown command", "C: GROUP alt.a", "S: 211 2 1 200000 alt.a"},
                   .fullHeader = true,
                   .newsrcBefore = "alt.a: 1-1\n",
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a"},
                   .logged = "group alt.a: articles 2-200000 scanned, 1 match",
                   .printed = "would mail article 200000 of alt.a \"a match\"",
                   .newsrc = "alt.a: 1-1\n"};
    // The gap's rows go after the GROUP reply, and its commands go after GROUP alt.a in the
    // expected list. Each kept in step with the other, the script and the expected list agree on
    // order.
    row.script.insert(row.script.end(), gap.script.begin(), gap.script.end());
    row.expectedCommands.insert(row.expectedCommands.end(), gap.commands.begin(), gap.commands.end());
    // After the gap, one HEAD of the only listed number yields the match. Then alt.b is found
    // empty and the session ends with QUIT.
    for (const char *line : {"C: HEAD 200000", "S: 221 200000 <200000@x>\r\nSubject: a match\r\n.", "C: GROUP alt.b",
                             "S: 211 0 0 0 alt.b", "C: QUIT", "S: 205 bye", "X: close"})
        row.script.push_back(line);
    // Mirrors the "C:" rows of the tail just added to the script.
    for (const char *line : {"HEAD 200000", "GROUP alt.b", "QUIT"})
        row.expectedCommands.push_back(line);
    return row;
}

// Two groups that claim every number up to the largest, each scanned from its mark of 1: the
// pass's count of articles scanned stops at the largest number.
NewsScript largestCounts()
{
    // The decimal form of std::numeric_limits<long long>::max(), 2^63 - 1, spelled out because it
    // appears inside reply and log strings.
    const std::string largest = "9223372036854775807";
    // Each group scans 2 up to the largest number. That is the largest number minus 1 articles per
    // group, so two such counts would exceed a long long. The expected log line holds the total at
    // the largest number, and the expected newsrc marks both groups up to it.
    NewsScript row{
        .name = "count_of_two_whole_number_lines_stops_at_the_largest",
        .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES", "S: 500 unknown command"},
        .fullHeader = true,
        .newsrcBefore = "alt.a: 1-1\nalt.b: 1-1\n",
        .expectedCommands = {"MODE READER", "CAPABILITIES"},
        .logged = "pass done: 2 groups, " + largest + " articles scanned, 0 matches",
        .newsrc = "alt.a: 1-" + largest + "\nalt.b: 1-" + largest + "\n"};
    // Each literal is copied into a std::string, so it can be concatenated with the other strings
    // below.
    for (const std::string group : {"alt.a", "alt.b"}) {
        // The walk from 2 to the largest number relies on the width cap in listedGap. Without it,
        // doubling would overflow before a chunk reached the end.
        const ListedGap gap = listedGap(group, 2, std::numeric_limits<long long>::max());
        // The GROUP reply claims one article, numbered anywhere from 1 to the largest. The gap
        // that follows is what shows the engine the only article is the largest.
        row.script.insert(row.script.end(), {"C: GROUP " + group, "S: 211 1 1 " + largest + " " + group});
        row.script.insert(row.script.end(), gap.script.begin(), gap.script.end());
        // The one listed number is then fetched by HEAD. Its subject "nothing" keeps the pass's
        // match count at 0.
        row.script.insert(row.script.end(),
                          {"C: HEAD " + largest, "S: 221 " + largest + " <" + group + "@x>\r\nSubject: nothing\r\n."});
        // The expected commands are built in the same order as the script rows for this group:
        // GROUP, the gap's LISTGROUPs, then HEAD.
        row.expectedCommands.push_back("GROUP " + group);
        row.expectedCommands.insert(row.expectedCommands.end(), gap.commands.begin(), gap.commands.end());
        row.expectedCommands.push_back("HEAD " + largest);
    }
    // The session ends only after both groups, so a single QUIT closes the pass.
    row.script.insert(row.script.end(), {"C: QUIT", "S: 205 bye", "X: close"});
    row.expectedCommands.push_back("QUIT");
    return row;
}

} // namespace

// Each row runs with its own TempDir member, created before the row's test body and destroyed
// after it.
class EngineNewsServerTest : public ::testing::TestWithParam<NewsScript> {
protected:
    TempDir directory;
};

// All the checks live in playNewsScript. It plays the row's script, compares the commands sent
// with expectedCommands, and checks the log, printed lines, exit code and newsrc the row names.
TEST_P(EngineNewsServerTest, ScansAsTheServerAllows)
{
    playNewsScript(GetParam());
}

// The usual opening: the server is ready, MODE READER is accepted, and CAPABILITIES is refused
// with 500. The engine then has no capability list and falls back on its defaults.
constexpr const char *greeting[] = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                                    "S: 500 unknown command"};

// Prefixes greeting to the given rows, so most rows only spell out what happens after
// CAPABILITIES.
std::vector<std::string> script(std::initializer_list<std::string> rows)
{
    std::vector<std::string> all(std::begin(greeting), std::end(greeting));
    all.insert(all.end(), rows);
    return all;
}

// The usual ending: alt.b is empty, then QUIT and close. The rows list its five entries one by one
// because they join a braced list of std::string built by script().
const std::string emptyGroupB[] = {"C: GROUP alt.b", "S: 211 0 0 0 alt.b", "C: QUIT", "S: 205 bye", "X: close"};

// Rows about logins. A host found in the netrc is logged into before GROUP. A 480 to OVER with no
// credentials ends the pass with exit code 1. In that row GROUP alt.b goes out before the OVER
// reply, so both replies arrive in one "S:" row. A 481 to the password closes the session. The
// second session then gets no AUTHINFO at all before its QUIT. A 480 among pipelined HEAD replies
// also ends the pass.
INSTANTIATE_TEST_SUITE_P(
    Logins, EngineNewsServerTest,
    ::testing::Values(
        NewsScript{.name = "login_up_front_when_netrc_has_the_host",
                   .script = script({"C: AUTHINFO USER ann", "S: 381 password", "C: AUTHINFO PASS s3cret",
                                     "S: 281 welcome", "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: OVER 1-1",
                                     "S: 224 overview\r\n" + overview(1, "a match") + "\r\n.", emptyGroupB[0],
                                     emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .netrc = netrc,
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "AUTHINFO USER ann", "AUTHINFO PASS s3cret",
                                        "GROUP alt.a", "OVER 1-1", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: articles 1-1 scanned, 1 match",
                   .printed = "would mail article 1 of alt.a \"a match\""},
        NewsScript{
            .name = "overview_480_without_a_login",
            .script = script({"C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: OVER 1-2", "C: GROUP alt.b",
                              "S: 480 log in first\r\n211 0 0 0 alt.b", "C: QUIT", "S: 205 bye", "X: close"}),
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-2", "GROUP alt.b", "QUIT"},
            .logged =
                "refused reading: 480 the server asks for a login and neither the keyring nor ~/.netrc has one for "
                "127.0.0.1",
            .exitCode = 1},
        // Providers lock an account after a few wrong passwords: a refused one is sent once in a
        // pass, though the session it left is closed and the new one is asked for a login.
        NewsScript{.name = "refused_password_is_sent_once_per_pass",
                   .script = script({"C: AUTHINFO USER ann", "S: 381 password", "C: AUTHINFO PASS s3cret",
                                     "S: 481 authentication failed", "C: QUIT", "S: 205 bye", "X: next", "S: 200 ready",
                                     "C: MODE READER", "S: 200 reading", "C: GROUP alt.a", "S: 480 log in first",
                                     "C: QUIT", "S: 205 bye", "X: close"}),
                   .netrc = netrc,
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "AUTHINFO USER ann", "AUTHINFO PASS s3cret",
                                        "QUIT", "MODE READER", "GROUP alt.a", "QUIT"},
                   .logged = "refused reading: 481 authentication failed",
                   .exitCode = 1},
        NewsScript{.name = "pipelined_head_480_keeps_the_mark",
                   .script = script({"C: GROUP alt.a", "S: 211 3 1 3 alt.a", "C: LISTGROUP alt.a 1-3",
                                     "S: 211 3 1 3 alt.a\r\n1\r\n2\r\n3\r\n.", "C: HEAD 1", "C: HEAD 2", "C: HEAD 3",
                                     "S: 221 1 <1@x>\r\nSubject: nothing\r\n.\r\n480 log in first\r\n480 log in first",
                                     "C: QUIT", "S: 205 bye", "X: close"}),
                   .fullHeader = true,
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "LISTGROUP alt.a 1-3", "HEAD 1",
                                        "HEAD 2", "HEAD 3", "QUIT"},
                   .logged = "refused reading: 480 the server asks for a login",
                   .exitCode = 1}),
    RowName());

// Rows about single replies in the middle of a scan. HEADs go out together, and their replies are
// joined in one "S:" row. A failing HEAD ends the group's scan before that article, leaving the
// mark at the article before it (1-1 when HEAD 2 fails). An unexpected 222 block is read to its
// dot, so the reply after it is still matched to HEAD 2. A LISTGROUP refused with 501 falls back
// to one HEAD per number. A 400 to GROUP ends the pass with exit code 1.
INSTANTIATE_TEST_SUITE_P(
    Replies, EngineNewsServerTest,
    ::testing::Values(
        NewsScript{.name = "head_refused_ends_the_group_before_it",
                   .script = script({"C: GROUP alt.a", "S: 211 3 1 3 alt.a", "C: LISTGROUP alt.a 1-3",
                                     "S: 211 3 1 3 alt.a\r\n1\r\n2\r\n3\r\n.", "C: HEAD 1", "C: HEAD 2", "C: HEAD 3",
                                     "S: 221 1 <1@x>\r\nSubject: nothing\r\n.\r\n503 overloaded\r\n221 3 "
                                     "<3@x>\r\nSubject: a match\r\n.",
                                     emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .fullHeader = true,
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "LISTGROUP alt.a 1-3", "HEAD 1",
                                        "HEAD 2", "HEAD 3", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: HEAD 2 failed: 503 overloaded; the scan of the group ends before it",
                   .newsrc = "alt.a: 1-1\n"},
        NewsScript{.name = "unexpected_block_to_head_is_drained",
                   .script = script({"C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: LISTGROUP alt.a 1-2",
                                     "S: 211 2 1 2 alt.a\r\n1\r\n2\r\n.", "C: HEAD 1", "C: HEAD 2",
                                     "S: 222 1 <1@x> body\r\nmatch\r\n211 match\r\n.\r\n221 2 <2@x>\r\nSubject: a "
                                     "match\r\n.",
                                     emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .fullHeader = true,
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "LISTGROUP alt.a 1-2", "HEAD 1",
                                        "HEAD 2", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: HEAD 1 failed: 222 1 <1@x> body; the scan of the group ends before it"},
        NewsScript{
            .name = "listgroup_without_ranges_heads_every_number",
            .script = script({"C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: LISTGROUP alt.a 1-2", "S: 501 syntax error",
                              "C: HEAD 1", "C: HEAD 2", "S: 423 gone\r\n221 2 <2@x>\r\nSubject: a match\r\n.",
                              emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
            .fullHeader = true,
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "LISTGROUP alt.a 1-2", "HEAD 1",
                                 "HEAD 2", "GROUP alt.b", "QUIT"},
            .logged = "group alt.a: articles 1-2 scanned, 1 match",
            .printed = "would mail article 2 of alt.a \"a match\""},
        headAfterAGap(),
        NewsScript{.name = "tab_folded_subject_matches_in_full_header",
                   .script = script({"C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: LISTGROUP alt.a 1-1",
                                     "S: 211 1 1 1 alt.a\r\n1\r\n.", "C: HEAD 1",
                                     "S: 221 1 <1@x>\r\nSubject: folded\r\n\tmatch\r\n.", emptyGroupB[0],
                                     emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .fullHeader = true,
                   .term = "folded match",
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "LISTGROUP alt.a 1-1", "HEAD 1",
                                        "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: articles 1-1 scanned, 1 match",
                   .printed = "would mail article 1 of alt.a"},
        NewsScript{
            .name = "overview_420_is_no_articles",
            .script = script({"C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: OVER 1-2", "S: 420 no current article",
                              emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-2", "GROUP alt.b", "QUIT"},
            .logged = "group alt.a: articles 1-2 scanned, 0 matches",
            .newsrc = "alt.a: 1-2\n"},
        NewsScript{
            .name = "xhdr_none_is_no_organization",
            .script = script({"C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: HDR Organization 1-1", "C: OVER 1-1",
                              "C: GROUP alt.b",
                              "S: 500 what?\r\n224 overview\r\n" + overview(1, "nothing") + "\r\n.\r\n211 0 0 0 alt.b",
                              "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: XHDR Organization 1-1", "C: OVER 1-1",
                              "S: 221 headers\r\n1 (none)\r\n.\r\n224 overview\r\n" + overview(1, "nothing") + "\r\n.",
                              emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
            .organization = true,
            .term = "none",
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "HDR Organization 1-1", "OVER 1-1",
                                 "GROUP alt.b", "GROUP alt.a", "XHDR Organization 1-1", "OVER 1-1", "QUIT"},
            .logged = "group alt.a: articles 1-1 scanned, 0 matches",
            .newsrc = "alt.a: 1-1\n"},
        NewsScript{.name = "no_organization_is_said_once",
                   .script = script({"C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: HDR Organization 1-1", "C: OVER 1-1",
                                     "S: 503 no such field\r\n224 overview\r\n" + overview(1, "nothing") + "\r\n.",
                                     "C: GROUP alt.b", "S: 211 1 1 1 alt.b", "C: OVER 1-1",
                                     "S: 224 overview\r\n" + overview(1, "nothing") + "\r\n.", "C: QUIT", "S: 205 bye",
                                     "X: close"}),
                   .organization = true,
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "HDR Organization 1-1",
                                        "OVER 1-1", "GROUP alt.b", "OVER 1-1", "QUIT"},
                   .logged = "the news server gives no Organization (503 no such field)",
                   .newsrc = "alt.a: 1-1\nalt.b: 1-1\n"},
        NewsScript{.name = "group_400_is_the_server_closing",
                   .script = script({"C: GROUP alt.a", "S: 400 going down", "X: close"}),
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a"},
                   .logged = "group alt.a: the server is closing the connection: 400 going down",
                   .exitCode = 1},
        NewsScript{.name = "empty_group_is_not_renumbered",
                   .script = script({"C: GROUP alt.a", "S: 211 0 0 0 alt.a", emptyGroupB[0], emptyGroupB[1],
                                     emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .newsrcBefore = "alt.a: 1-5\n",
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: no new articles",
                   .newsrc = "alt.a: 1-5\n",
                   .notLogged = "renumbered"},
        NewsScript{
            .name = "raw_latin1_subject_keeps_its_last_letter",
            .script = script({"C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: OVER 1-1",
                              "S: 224 overview\r\n" + overview(1, "Le caf\xe9") + "\r\n.", emptyGroupB[0],
                              emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
            .term = "caf\xc3\xa9",
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-1", "GROUP alt.b", "QUIT"},
            .logged = "group alt.a: articles 1-1 scanned, 1 match",
            .printed = "would mail article 1 of alt.a"}),
    RowName());

// Rows where the server misbehaves. A reply that never ends is cut off by the 2 s limit, whether
// it trickles or repeats. Overview lines outside the range asked for are ignored, even one at the
// largest number. Lines out of order or repeated are taken once each, in order. With no mark, the
// OVER near 2^63 asks for the newest 100: 9223372036854775807 - 99 = 9223372036854775708.
INSTANTIATE_TEST_SUITE_P(
    Hostile, EngineNewsServerTest,
    ::testing::Values(
        NewsScript{.name = "dripping_reply_is_bounded_as_a_whole",
                   .script = script({"C: GROUP alt.a", "T: 211 2 1 2 alt.a, one byte at a time for ever and ever"}),
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a"},
                   .logged = "group alt.a: no reply from the server within 2 s",
                   .exitCode = 1},
        NewsScript{.name = "endless_overview_is_bounded",
                   .script = script({"C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: OVER 1-2", "S: 224 overview",
                                     "R: " + overview(1, "a match")}),
                   // The next group's GROUP went out with the overview.
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-2", "GROUP alt.b"},
                   .logged = "group alt.a: no reply from the server within 2 s",
                   .exitCode = 1},
        NewsScript{
            .name = "overview_lines_outside_the_range_are_refused",
            .script = script({"C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: OVER 1-2",
                              "S: 224 overview\r\n" + overview(2, "a match") + "\r\n" + overview(1, "a match") + "\r\n"
                                  + overview(9223372036854775807, "a match") + "\r\n.",
                              emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-2", "GROUP alt.b", "QUIT"},
            .logged = "group alt.a: the overview of 1-2 holds lines outside it; they are ignored",
            .printed = "would mail article 1 of alt.a",
            .notLogged = "would mail article 9223372036854775807 "},
        // Lines out of order and twice are taken once each, in order, so no mark passes a match.
        NewsScript{
            .name = "overview_lines_out_of_order_and_twice_are_taken_once",
            .script = script({"C: GROUP alt.a", "S: 211 3 1 3 alt.a", "C: OVER 1-3",
                              "S: 224 overview\r\n" + overview(3, "third") + "\r\n" + overview(1, "a match") + "\r\n"
                                  + overview(3, "third") + "\r\n" + overview(2, "a match") + "\r\n.",
                              emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-3", "GROUP alt.b", "QUIT"},
            .logged = "group alt.a: articles 1-3 scanned, 2 matches",
            .printed = "would mail article 1 of alt.a \"a match\" (term \"match\")\nwould mail article 2 of "
                       "alt.a",
            .notLogged = "outside it"},
        NewsScript{.name = "high_number_near_2_63",
                   .script = script({"C: GROUP alt.a", "S: 211 3 1 9223372036854775807 alt.a",
                                     "C: OVER 9223372036854775708-9223372036854775807",
                                     "S: 224 overview\r\n" + overview(9223372036854775807, "a match") + "\r\n.",
                                     emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a",
                                        "OVER 9223372036854775708-9223372036854775807", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: articles 9223372036854775708-9223372036854775807 scanned, 1 match",
                   .printed = "would mail article 9223372036854775807 of alt.a"}),
    RowName());

// Marks and "Scan last" at the ends of the article numbers: nothing is scanned beyond the
// newest number, nothing overflows on the way, and what "Scan last" leaves out after the mark
// is logged.
INSTANTIATE_TEST_SUITE_P(
    Marks, EngineNewsServerTest,
    ::testing::Values(
        NewsScript{.name = "mark_of_the_largest_number_scans_nothing",
                   .script = script({"C: GROUP alt.a", "S: 211 3 9223372036854775805 9223372036854775807 alt.a",
                                     emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .newsrcBefore = "alt.a: 1-9223372036854775807\n",
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: no new articles",
                   .newsrc = "alt.a: 1-9223372036854775807\n"},
        NewsScript{.name = "mark_one_below_the_largest_scans_the_largest",
                   .script = script({"C: GROUP alt.a", "S: 211 3 9223372036854775805 9223372036854775807 alt.a",
                                     "C: OVER 9223372036854775807-9223372036854775807",
                                     "S: 224 overview\r\n" + overview(9223372036854775807, "nothing") + "\r\n.",
                                     emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .newsrcBefore = "alt.a: 1-9223372036854775806\n",
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a",
                                        "OVER 9223372036854775807-9223372036854775807", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: articles 9223372036854775807-9223372036854775807 scanned, 0 matches",
                   .newsrc = "alt.a: 1-9223372036854775807\n"},
        NewsScript{.name = "mark_beyond_the_newest_is_a_renumbered_group",
                   .script = script({"C: GROUP alt.a", "S: 211 3 9223372036854775802 9223372036854775804 alt.a",
                                     "C: OVER 9223372036854775802-9223372036854775804",
                                     "S: 224 overview\r\n" + overview(9223372036854775804, "nothing") + "\r\n.",
                                     emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .newsrcBefore = "alt.a: 1-9223372036854775807\n",
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a",
                                        "OVER 9223372036854775802-9223372036854775804", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: the server renumbered it (newest article 9223372036854775804, mark "
                             "9223372036854775807); starting again from the newest 100",
                   .newsrc = "alt.a: 1-9223372036854775804\n"},
        NewsScript{.name = "negative_numbers_are_no_articles",
                   .script = script({"C: GROUP alt.a", "S: 211 3 -9223372036854775807 -9223372036854775805 alt.a",
                                     emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: no new articles"},
        NewsScript{.name = "scan_last_logs_what_it_skips",
                   .script = script({"C: GROUP alt.a", "S: 211 3 1 9223372036854775807 alt.a",
                                     "C: OVER 9223372036854775807-9223372036854775807",
                                     "S: 224 overview\r\n" + overview(9223372036854775807, "nothing") + "\r\n.",
                                     emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
                   .newsrcBefore = "alt.a: 1-1\n",
                   .headnum = "1",
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a",
                                        "OVER 9223372036854775807-9223372036854775807", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: articles 2-9223372036854775806 skipped (Scan last 1)",
                   .newsrc = "alt.a: 1-9223372036854775807\n"},
        NewsScript{
            .name = "scan_last_as_wide_as_the_new_articles_skips_none",
            .script = script({"C: GROUP alt.a", "S: 211 9 1 9 alt.a", "C: OVER 8-9",
                              "S: 224 overview\r\n" + overview(8, "nothing") + "\r\n" + overview(9, "nothing")
                                  + "\r\n.",
                              emptyGroupB[0], emptyGroupB[1], emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]}),
            .newsrcBefore = "alt.a: 1-7\n",
            .headnum = "2",
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 8-9", "GROUP alt.b", "QUIT"},
            .logged = "group alt.a: articles 8-9 scanned, 0 matches",
            .newsrc = "alt.a: 1-9\n",
            .notLogged = "skipped"},
        largestCounts()),
    RowName());

// A greeting whose CAPABILITIES list is answered with these labels.
std::vector<std::string> scriptWithCapabilities(const std::string &labels, std::initializer_list<std::string> rows)
{
    // CAPABILITIES is answered 101 with VERSION 2 followed by labels. The terminating dot follows
    // labels directly, so labels must end in "\r\n" or be empty. GROUP alt.a then claims one
    // article.
    std::vector<std::string> all = {"S: 200 ready",
                                    "C: MODE READER",
                                    "S: 200 reading",
                                    "C: CAPABILITIES",
                                    "S: 101 capability list\r\nVERSION 2\r\n" + labels + ".",
                                    "C: GROUP alt.a",
                                    "S: 211 1 1 1 alt.a"};
    // The caller's rows come between the GROUP reply and the usual ending for alt.b.
    all.insert(all.end(), rows);
    all.insert(all.end(), std::begin(emptyGroupB), std::end(emptyGroupB));
    return all;
}

// Rows that check the engine follows the capability list. Without OVER listed it asks XOVER at
// once, and without HDR listed it asks XHDR. Without AUTHINFO listed it sends no login, even with
// a netrc entry. A 403 to COMPRESS DEFLATE leaves the session uncompressed. When a netrc entry
// exists and AUTHINFO is not listed, COMPRESS is not asked for. Once AUTHINFO is listed and the
// login succeeds, the list is asked again, and OVER from the second list is used.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, EngineNewsServerTest,
    ::testing::Values(
        NewsScript{
            .name = "no_over_listed_asks_xover_at_once",
            .script = scriptWithCapabilities("READER\r\n", {"C: XOVER 1-1",
                                                            "S: 224 overview\r\n" + overview(1, "a match") + "\r\n."}),
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "XOVER 1-1", "GROUP alt.b", "QUIT"},
            .logged = "group alt.a: articles 1-1 scanned, 1 match",
            .printed = "would mail article 1 of alt.a"},
        NewsScript{.name = "no_hdr_listed_asks_xhdr_at_once",
                   .script = scriptWithCapabilities("READER\r\nOVER\r\n",
                                                    {"C: XHDR Organization 1-1", "C: OVER 1-1",
                                                     "S: 221 headers\r\n1 Match Inc.\r\n.\r\n224 overview\r\n"
                                                         + overview(1, "nothing") + "\r\n."}),
                   .organization = true,
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "XHDR Organization 1-1",
                                        "OVER 1-1", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: articles 1-1 scanned, 1 match",
                   .printed = "would mail article 1 of alt.a"},
        NewsScript{
            .name = "no_authinfo_listed_sends_no_login_up_front",
            .script = scriptWithCapabilities("READER\r\nOVER\r\n",
                                             {"C: OVER 1-1", "S: 224 overview\r\n" + overview(1, "a match") + "\r\n."}),
            .netrc = netrc,
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-1", "GROUP alt.b", "QUIT"},
            .logged = "group alt.a: articles 1-1 scanned, 1 match",
            .printed = "would mail article 1 of alt.a"},
        NewsScript{.name = "compression_refused_reads_without_it",
                   .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                              "S: 101 capability list\r\nVERSION 2\r\nREADER\r\nOVER\r\nCOMPRESS DEFLATE\r\n.",
                              "C: COMPRESS DEFLATE", "S: 403 compression failed", "C: GROUP alt.a",
                              "S: 211 1 1 1 alt.a", "C: OVER 1-1",
                              "S: 224 overview\r\n" + overview(1, "a match") + "\r\n.", emptyGroupB[0], emptyGroupB[1],
                              emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]},
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "COMPRESS DEFLATE", "GROUP alt.a", "OVER 1-1",
                                        "GROUP alt.b", "QUIT"},
                   .logged = "the news server offers compression but refused it (403 compression failed)",
                   .printed = "would mail article 1 of alt.a"},
        NewsScript{
            .name = "no_compression_while_a_login_may_be_needed",
            .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                       "S: 101 capability list\r\nVERSION 2\r\nREADER\r\nOVER\r\nCOMPRESS DEFLATE\r\n.",
                       "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: OVER 1-1",
                       "S: 224 overview\r\n" + overview(1, "a match") + "\r\n.", emptyGroupB[0], emptyGroupB[1],
                       emptyGroupB[2], emptyGroupB[3], emptyGroupB[4]},
            .netrc = netrc,
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-1", "GROUP alt.b", "QUIT"},
            .logged = "group alt.a: articles 1-1 scanned, 1 match",
            .printed = "would mail article 1 of alt.a"},
        NewsScript{.name = "login_listed_is_sent_and_the_list_asked_again",
                   .script = {"S: 200 ready",
                              "C: MODE READER",
                              "S: 200 reading",
                              "C: CAPABILITIES",
                              "S: 101 capability list\r\nVERSION 2\r\nREADER\r\nAUTHINFO USER\r\n.",
                              "C: AUTHINFO USER ann",
                              "S: 381 password",
                              "C: AUTHINFO PASS s3cret",
                              "S: 281 welcome",
                              "C: CAPABILITIES",
                              "S: 101 capability list\r\nVERSION 2\r\nREADER\r\nOVER\r\n.",
                              "C: GROUP alt.a",
                              "S: 211 1 1 1 alt.a",
                              "C: OVER 1-1",
                              "S: 224 overview\r\n" + overview(1, "a match") + "\r\n.",
                              emptyGroupB[0],
                              emptyGroupB[1],
                              emptyGroupB[2],
                              emptyGroupB[3],
                              emptyGroupB[4]},
                   .netrc = netrc,
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "AUTHINFO USER ann", "AUTHINFO PASS s3cret",
                                        "CAPABILITIES", "GROUP alt.a", "OVER 1-1", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: articles 1-1 scanned, 1 match",
                   .printed = "would mail article 1 of alt.a"}),
    RowName());

// The pass's failure in the engine's status when the server refuses the login up front and then
// asks for one: what the refusal means, by its code (RFC 4643 2.3.2), for the window and the
// desktop's notification to say.
struct LoginRefusalCase {
    // Row name, turned into the test's name by RowName.
    const char *name;
    // The row also expects this exact text as the status's reply field.
    std::string refusal; // the reply to AUTHINFO PASS
    // Only the first "{news}" is replaced, and every row must contain one.
    std::string failure; // the status's failure, {news} for the server's host and port
};

// Each row runs with its own TempDir member, separate from the scripted-news fixture above.
class EngineLoginRefusalTest : public ::testing::TestWithParam<LoginRefusalCase> {
protected:
    TempDir directory;
};

// The login is refused, so the pass cannot read. Its failure and the server's reply must both be
// recorded in the engine's status file.
TEST_P(EngineLoginRefusalTest, FailureSaysWhatTheRefusalMeans)
{
    const LoginRefusalCase &row = GetParam();
    // The first session sends the login from the netrc and gets the row's refusal, then quits.
    // After "X: next" a second session is refused GROUP with 480 and quits. The row's checks
    // depend on the engine making that second attempt.
    ScriptedLineServer server(
        script({"C: AUTHINFO USER ann", "S: 381 password", "C: AUTHINFO PASS s3cret", "S: " + row.refusal, "C: QUIT",
                "S: 205 bye", "X: next", "S: 200 ready", "C: MODE READER", "S: 200 reading", "C: GROUP alt.a",
                "S: 480 log in first", "C: QUIT", "S: 205 bye"}));
    // Configured here rather than through a fixture: news from the scripted server, a single
    // general term and a single group.
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(server.port());
    // closedPort() supplies the mail server address; the pass fails before anything is mailed.
    settings.smtp = "127.0.0.1:" + std::to_string(closedPort());
    settings.generalTerms = {"match"};
    settings.groups = {{"alt.a", {}}};
    settings.write();
    // The netrc written holds the password the script expects. Its mode is narrowed to owner read
    // and write only, the mode a netrc holding a password is usually kept at.
    TempDir::writeFile(".netrc", netrc);
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A refused login ends the pass with exit code 1. The 5 s timeout bounds each wait on the
    // scripted server.
    EXPECT_EQ(runEngine({"--once", "--timeout", "5"}).exitCode, 1);

    // The status file's bytes are parsed whole; an unreadable file gives an empty optional.
    const std::optional<EngineStatus> status = EngineStatus::parse(
        QByteArray::fromStdString(TempDir::readFile(EngineStatus::fileName)));
    // On failure the raw file is printed, so a parse error can be told apart from a missing file.
    ASSERT_TRUE(status) << TempDir::readFile(EngineStatus::fileName);
    std::string failure = row.failure;
    failure.replace(failure.find("{news}"), 6, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(status->failure.toStdString(), failure) << engineLog();
    // The status keeps the server's refusal verbatim, code included.
    EXPECT_EQ(status->reply.toStdString(), row.refusal);
}

// A 481 is reported as a plain refused login. Both 482 and 502 are read as too many connections
// for the user and get the same advice. That shows the mapping goes by code and does not depend on
// the reply's text.
INSTANTIATE_TEST_SUITE_P(
    Refusals, EngineLoginRefusalTest,
    ::testing::Values(
        LoginRefusalCase{"wrong_password_481", "481 authentication failed", "the news server {news} refused the login"},
        LoginRefusalCase{"too_many_connections_482", "482 too many connections for ann",
                         "the news server {news} refused the login: too many connections for your user: try again "
                         "later or close another reader"},
        LoginRefusalCase{"too_many_connections_502", "502 max connections reached",
                         "the news server {news} refused the login: too many connections for your user: try again "
                         "later or close another reader"}),
    RowName());
