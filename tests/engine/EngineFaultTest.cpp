// Faults a real news server does not make, played by a scripted server: the engine logs each
// one, sends exactly the expected commands and ends the pass in time.

#include "tests/engine/EngineRun.h"
#include "tests/engine/NewsScript.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

// Each row runs in a fixture of its own, so the TempDir member is built before that row's body and
// destroyed after it; no row sees files another row left.
class EngineFaultTest : public ::testing::TestWithParam<NewsScript> {
protected:
    TempDir directory;
};

TEST_P(EngineFaultTest, LogsTheFaultAndEndsThePass)
{
    // Every check lives in playNewsScript, driven by the row: the script the fake server plays,
    // the exact commands it must receive, a log text, and where a row sets them the exit status, a
    // printed line, the newsrc contents and fullHeader.
    playNewsScript(GetParam());
}

// 1024 * 1024 = 1,048,576 bytes of 'x', put before " match" in one header line, so the term is
// found only if the whole line is read.
const std::string megabyte(1024 * 1024, 'x');

// In a script, "S:" is what the server sends, "C:" a line it waits for from the client, and "X:"
// how it ends (wait, silent, close, reset). A reply placed after two "C:" lines holds both replies
// joined by CRLF, so the engine must send GROUP alt.b before it reads the overview. Only after the
// last group's GROUP does it go back to fetch articles. After "500 what?" to OVER it reselects the
// group and uses XOVER. With fullHeader it lists with LISTGROUP and reads HEAD, and a 423 to one
// HEAD drops only that article.
INSTANTIATE_TEST_SUITE_P(
    Scripts, EngineFaultTest,
    ::testing::Values(
        NewsScript{.name = "greeting_refused",
                   .script = {"S: 502 no service for you", "X: wait"},
                   .expectedCommands = {},
                   .logged = "refused the connection: 502 no service for you",
                   .exitCode = 1},
        NewsScript{.name = "server_stalls",
                   .script = {"S: 200 ready", "C: MODE READER", "X: silent"},
                   .expectedCommands = {"MODE READER"},
                   .logged = "no reply from the server within 2 s",
                   .exitCode = 1},
        NewsScript{.name = "missing_group_then_the_next",
                   .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                              "S: 500 unknown command", "C: GROUP alt.a", "S: 411 no such group", "C: GROUP alt.b",
                              "S: 211 0 1 0 alt.b", "C: QUIT", "S: 205 bye", "X: close"},
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: no such group on the server (411 no such group)"},
        NewsScript{.name = "server_error_on_a_group",
                   .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                              "S: 500 unknown command", "C: GROUP alt.a", "S: 403 archive broken", "C: GROUP alt.b",
                              "S: 211 0 1 0 alt.b", "C: QUIT", "S: 205 bye", "X: close"},
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: the server answered 403 archive broken"},
        // RFC 3977 3.2.1: a 502 to one GROUP refuses that group, not the session.
        NewsScript{
            .name = "group_502_skips_that_group_alone",
            .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES", "S: 500 unknown command",
                       "C: GROUP alt.a", "S: 502 not for you", "C: GROUP alt.b", "S: 211 1 1 1 alt.b", "C: OVER 1-1",
                       "S: 224 overview\r\n" + overview(1, "a match") + "\r\n.", "C: QUIT", "S: 205 bye", "X: close"},
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "GROUP alt.b", "OVER 1-1", "QUIT"},
            .logged = "group alt.a: the server does not let this session read it (502 not for you); the "
                      "group is skipped",
            .printed = "would mail article 1 of alt.b"},
        // RFC 4643 2.1: a 480 to ARTICLE with no login stored is no reason to ask again: the
        // group's matches wait for a later pass, and the mark stays before them.
        NewsScript{.name = "article_480_without_a_login_waits_for_a_later_pass",
                   .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                              "S: 500 unknown command", "C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: OVER 1-2",
                              "C: GROUP alt.b",
                              "S: 224 overview\r\n" + overview(1, "a match") + "\r\n" + overview(2, "a match")
                                  + "\r\n.\r\n211 0 1 0 alt.b",
                              "C: GROUP alt.a", "C: ARTICLE 1", "C: ARTICLE 2",
                              "S: 211 2 1 2 alt.a\r\n480 log in first\r\n480 log in first", "C: QUIT", "S: 205 bye",
                              "X: close"},
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-2", "GROUP alt.b",
                                        "GROUP alt.a", "ARTICLE 1", "ARTICLE 2", "QUIT"},
                   .logged = "group alt.a: the server sends its articles only after a login (480 log in first), and "
                             "neither the keyring nor ~/.netrc has one for it; its matches wait for a later pass",
                   .newsrc = "alt.a: \n"},
        NewsScript{.name = "article_expired_before_it_was_fetched",
                   .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                              "S: 500 unknown command", "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: OVER 1-1",
                              "C: GROUP alt.b",
                              "S: 224 overview\r\n" + overview(1, "a match") + "\r\n.\r\n211 0 1 0 alt.b",
                              "C: GROUP alt.a", "C: ARTICLE 1", "S: 211 1 1 1 alt.a\r\n423 no such article", "C: QUIT",
                              "S: 205 bye", "X: close"},
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-1", "GROUP alt.b",
                                        "GROUP alt.a", "ARTICLE 1", "QUIT"},
                   .logged = "article 1 of alt.a \"a match\" (term \"match\"): gone from the server",
                   .newsrc = "alt.a: 1-1\n"},
        NewsScript{
            .name = "overview_line_without_fields",
            .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES", "S: 500 unknown command",
                       "C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: OVER 1-2",
                       "S: 224 overview\r\n1\tmatch without fields\r\n" + overview(2, "a match") + "\r\n.",
                       "C: GROUP alt.b", "S: 211 0 1 0 alt.b", "C: QUIT", "S: 205 bye", "X: close"},
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-2", "GROUP alt.b", "QUIT"},
            .logged = "group alt.a: articles 1-2 scanned, 1 match",
            .printed = "would mail article 2 of alt.a \"a match\""},
        NewsScript{
            .name = "xover_for_an_old_server",
            .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES", "S: 500 unknown command",
                       "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: OVER 1-1", "C: GROUP alt.b",
                       "S: 500 what?\r\n211 0 1 0 alt.b", "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: XOVER 1-1",
                       "S: 224 overview\r\n" + overview(1, "a match") + "\r\n.", "C: QUIT", "S: 205 bye", "X: close"},
            .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-1", "GROUP alt.b", "GROUP alt.a",
                                 "XOVER 1-1", "QUIT"},
            .logged = "pass done: 2 groups, 1 article scanned, 1 match, 0 mailed",
            .printed = "would mail article 1 of alt.a \"a match\""},
        NewsScript{.name = "header_of_a_megabyte",
                   .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                              "S: 500 unknown command", "C: GROUP alt.a", "S: 211 2 1 2 alt.a",
                              "C: LISTGROUP alt.a 1-2", "S: 211 2 1 2 alt.a\r\n1\r\n2\r\n.", "C: HEAD 1", "C: HEAD 2",
                              "S: 221 1 <1@x> head\r\nSubject: big\r\nX-Big: " + megabyte + " match\r\n.",
                              "S: 423 no such article", "C: GROUP alt.b", "S: 211 0 1 0 alt.b", "C: QUIT", "S: 205 bye",
                              "X: close"},
                   .fullHeader = true,
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "LISTGROUP alt.a 1-2", "HEAD 1",
                                        "HEAD 2", "GROUP alt.b", "QUIT"},
                   .logged = "group alt.a: articles 1-2 scanned, 1 match",
                   .printed = "would mail article 1 of alt.a \"big\""},
        NewsScript{.name = "connection_lost_mid_overview",
                   .script = {"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                              "S: 500 unknown command", "C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: OVER 1-2",
                              "C: GROUP alt.b", "S: 224 overview\r\n" + overview(1, "a match"), "X: reset"},
                   .expectedCommands = {"MODE READER", "CAPABILITIES", "GROUP alt.a", "OVER 1-2", "GROUP alt.b"},
                   .logged = "group alt.a: the server closed the connection",
                   .exitCode = 1}),
    RowName());

// Servers that cannot be reached at all.
TEST(EngineConnectTest, RefusedConnectionIsOneLogLine)
{
    TempDir directory;
    EngineConfig settings;
    // With no listener on the port from closedPort(), the connect is refused, as the "Connection
    // refused" check below needs; the exit status is then 1, not the 2 of a settings fault.
    settings.nntp = "127.0.0.1:" + std::to_string(closedPort());
    // A group with one term, so the engine has a group to open after it connects.
    settings.groups = {{"alt.a", {"x"}}};
    settings.write();
    // The 2 s timeout keeps the pass short even if the refusal were slow to arrive.
    const EngineResult result = runEngine({"--once", "--timeout", "2"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(engineLog(), HasSubstr("cannot use news server 127.0.0.1:"));
    EXPECT_THAT(engineLog(), HasSubstr("Connection refused"));
}

TEST(EngineConnectTest, DeadTlsHandshakeTimesOut)
{
    TempDir directory;
    QTcpServer silent; // accepts and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    EngineConfig settings;
    settings.nntp = "nntps://127.0.0.1:" + std::to_string(silent.serverPort());
    settings.groups = {{"alt.a", {"x"}}};
    settings.write();
    // prepareEngine sets up the process without running it, so the test can start it itself and
    // wait on it with a bound of its own.
    QProcess engine;
    prepareEngine(engine, {"--once", "--timeout", "2"});
    engine.start();
    // The listening socket takes the connection in its backlog without the event loop.
    ASSERT_TRUE(engine.waitForFinished(20000));
    // A handshake that never finishes is a failed pass, status 1, as with a refused connection.
    EXPECT_EQ(engine.exitCode(), 1);
    EXPECT_THAT(engineLog(), HasSubstr("the TLS handshake timed out"));
}

// config.txt values the engine cannot use.
struct SettingsCase {
    // The row's name as RowName turns it into the test's name.
    const char *name;
    // Written as the value the log calls #TIJD ("soon", "-1").
    std::string amount;
    // Written as the value the log calls #EENHEID ("Fortnights").
    std::string unit;
    // Written as the value the log calls #HEADNUM ("many").
    std::string headnum;
    // A substring the log must hold; it names the file, the key and the bad value.
    std::string logged;
};

class EngineSettingsTest : public ::testing::TestWithParam<SettingsCase> {
protected:
    TempDir directory;
};

TEST_P(EngineSettingsTest, BadValueIsNamedAndEndsWithStatus2)
{
    const SettingsCase &row = GetParam();
    // Settings left at their defaults apart from the fields set below, so each row's one bad value
    // is the only fault.
    EngineConfig settings;
    // An unreachable news server: if the engine skipped the bad value and went on, the connect
    // would fail with status 1, and the check for 2 below would catch it.
    settings.nntp = "127.0.0.1:" + std::to_string(closedPort());
    settings.amount = row.amount;
    settings.unit = row.unit;
    settings.headnum = row.headnum;
    settings.write();
    const EngineResult result = runEngine({"--once"});
    // Status 2 marks settings that cannot be used, apart from the 1 of a failed pass.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(engineLog(), HasSubstr(row.logged));
}

// In each row only one of amount, unit and headnum is bad; the others hold usable values ("2" or
// "0", "Hours", "0"). negative_interval checks only the key and value, leaving the rest of that
// message free.
INSTANTIATE_TEST_SUITE_P(Values, EngineSettingsTest,
                         ::testing::Values(SettingsCase{"unknown_unit", "2", "Fortnights", "0",
                                                        "config.txt: #EENHEID \"Fortnights\" is not a unit"},
                                           SettingsCase{"interval_not_a_number", "soon", "Hours", "0",
                                                        "config.txt: #TIJD \"soon\" is not a number"},
                                           SettingsCase{"negative_interval", "-1", "Hours", "0",
                                                        "config.txt: #TIJD \"-1\""},
                                           SettingsCase{"headnum_not_a_number", "0", "Hours", "many",
                                                        "config.txt: #HEADNUM \"many\" is not a whole number"}),
                         RowName());

TEST(EngineSettingsFileTest, MissingConfigEndsWithStatus2)
{
    // Nothing is written into the fresh directory, so there is no config.txt for the engine to
    // read.
    TempDir directory;
    const EngineResult result = runEngine({"--once"});
    // A missing file ends with the same status 2 as a value that cannot be used.
    EXPECT_EQ(result.exitCode, 2);
    // The log gives the file's name and the reason.
    EXPECT_THAT(engineLog(), HasSubstr("config.txt: File not found"));
}
