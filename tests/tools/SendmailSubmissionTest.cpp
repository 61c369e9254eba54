// vorpa-sendmail on today's submission servers: STARTTLS and TLS from the first byte with a
// certificate made by the test, AUTH with the password from each of its sources, and the Date:
// and Message-ID: it adds.

#include "tests/support/AiosmtpdServer.h"
#include "tests/support/MailRecorder.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/Python.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"
#include "tests/tools/SendmailProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include <sys/stat.h>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;

namespace {

using Tls = AiosmtpdOptions::Tls;

const std::string password = "s3cret-pass";

// aiosmtpd with the test's certificate, requiring the login bob / s3cret-pass, and the
// command line that sends it a message as bob; HOME is the test's directory, so that the
// ~/.netrc is the test's own.
class SendmailSubmissionTest : public testing::Test {
protected:
    void startServer(Tls tls)
    {
        AiosmtpdOptions options;
        options.tls = tls;
        options.certificate = certificate.certificate();
        options.key = certificate.key();
        options.user = "bob";
        options.password = password;
        server.emplace(options);
    }

    QStringList arguments(const char *mode) const
    {
        return toArguments({"-s", "127.0.0.1", "-p", std::to_string(server->port()), "-f", "ann@example.org", "-t",
                            "bob@example.org", "-S", "Submitted", "-T", "-", mode, "--cafile",
                            certificate.certificate().string(), "--user", "bob"});
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(dir.path().string()));
        environment.remove("VORPA_SMTP_PASSWORD");
        return environment;
    }

    TempDir dir;
    TestCertificate certificate{dir.path(), "DNS:localhost,IP:127.0.0.1"};
    std::optional<AiosmtpdServer> server;
};

struct ModeCase {
    const char *name;
    Tls tls;
    const char *option;
};

class SendmailTlsModeTest
    : public SendmailSubmissionTest
    , public testing::WithParamInterface<ModeCase> {};

TEST_P(SendmailTlsModeTest, DeliversOverTlsWithTheLogin)
{
    startServer(GetParam().tls);
    TempDir::writeFile("pw", password + "\n");
    std::filesystem::permissions("pw", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const ToolResult result = runTool(arguments(GetParam().option) << "--password-file"
                                                                   << "pw",
                                      "Hello over TLS.\n", {}, environment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Message accepted by 127.0.0.1\n");
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(server->messages().size(), 1u);
    EXPECT_THAT(
        AiosmtpdServer::envelope(server->messages()[0]),
        ElementsAre("MAIL FROM ann@example.org", "RCPT TO bob@example.org", "AUTH bob", StartsWith("TLS TLSv1.")));
    const ParsedMessage message = parseMessage(server->messages()[0]);
    EXPECT_THAT(message.body, StartsWith("Hello over TLS.\r\n"));
    EXPECT_EQ(message.header("Message-ID").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, SendmailTlsModeTest,
                         testing::Values(ModeCase{"starttls", Tls::StartTls, "--starttls"},
                                         ModeCase{"implicit_tls", Tls::Implicit, "--tls"}),
                         RowName());

// A server that offers no STARTTLS gets nothing of the message when --starttls asks for it.
TEST_F(SendmailSubmissionTest, StarttlsRefusesAServerWithoutIt)
{
    server.emplace();
    TempDir::writeFile("pw", password);
    const ToolResult result = runTool(arguments("--starttls") << "--password-file"
                                                              << "pw",
                                      "Hello.\n", {}, environment());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("vorpa-sendmail: "));
    EXPECT_THAT(result.err, Not(HasSubstr(password)));
    EXPECT_TRUE(server->messages().empty());
}

// Where the password for --user comes from, and in which order.
struct PasswordCase {
    const char *name;
    const char *passwordFile; // its content, given with --password-file; null: no such option
    const char *variable; // VORPA_SMTP_PASSWORD; null: unset
    const char *netrc; // ~/.netrc; null: none
    int exitCode;
    std::string err;
    std::filesystem::perms fileMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
};

class SendmailPasswordTest
    : public SendmailSubmissionTest
    , public testing::WithParamInterface<PasswordCase> {};

TEST_P(SendmailPasswordTest, ComesFromTheFirstSourceThatHasOne)
{
    const PasswordCase &row = GetParam();
    startServer(Tls::StartTls);
    QStringList command = arguments("--starttls");
    if (row.passwordFile) {
        TempDir::writeFile("pw", row.passwordFile);
        std::filesystem::permissions("pw", row.fileMode);
        command << "--password-file"
                << "pw";
    }
    QProcessEnvironment variables = environment();
    if (row.variable)
        variables.insert("VORPA_SMTP_PASSWORD", row.variable);
    if (row.netrc) {
        TempDir::writeFile(".netrc", row.netrc);
        std::filesystem::permissions(".netrc", row.fileMode);
    }
    const ToolResult result = runTool(command, "Hello.\n", {}, variables);
    EXPECT_EQ(result.exitCode, row.exitCode);
    if (row.exitCode == 1) {
        EXPECT_THAT(result.err, StartsWith("vorpa-sendmail: Authentication failed"));
        EXPECT_THAT(result.err, Not(HasSubstr("wrong-pass")));
    } else {
        EXPECT_EQ(result.err, row.err);
    }
    EXPECT_EQ(server->messages().size(), row.exitCode == 0 ? 1u : 0u);
}

const std::string noPassword = "vorpa-sendmail: no password for --user bob: give --password-file FILE, set "
                               "VORPA_SMTP_PASSWORD, or put \"machine 127.0.0.1 login bob password ...\" into "
                               "~/.netrc\n";

INSTANTIATE_TEST_SUITE_P(
    Sources, SendmailPasswordTest,
    testing::Values(PasswordCase{"file_first_line", "s3cret-pass\r\nnot this\n", nullptr, nullptr, 0, ""},
                    PasswordCase{"file_without_line_end", "s3cret-pass", nullptr, nullptr, 0, ""},
                    PasswordCase{"variable", nullptr, "s3cret-pass", nullptr, 0, ""},
                    PasswordCase{"netrc", nullptr, nullptr,
                                 "machine other login bob password x\nmachine 127.0.0.1\n"
                                 "  login bob password s3cret-pass\n",
                                 0, ""},
                    PasswordCase{"netrc_default", nullptr, nullptr, "default login bob password s3cret-pass\n", 0, ""},
                    PasswordCase{"file_before_variable", "s3cret-pass\n", "wrong-pass", nullptr, 0, ""},
                    PasswordCase{"variable_before_netrc", nullptr, "s3cret-pass",
                                 "machine 127.0.0.1 login bob password wrong-pass\n", 0, ""},
                    PasswordCase{"empty_variable_is_unset", nullptr, "",
                                 "machine 127.0.0.1 login bob password s3cret-pass\n", 0, ""},
                    PasswordCase{"wrong_password", nullptr, "wrong-pass", nullptr, 1, ""},
                    PasswordCase{"netrc_for_another_login", nullptr, nullptr,
                                 "machine 127.0.0.1 login carl password s3cret-pass\n", 2, noPassword},
                    PasswordCase{"netrc_for_another_host", nullptr, nullptr,
                                 "machine localhost login bob password s3cret-pass\n", 2, noPassword},
                    PasswordCase{"none", nullptr, nullptr, nullptr, 2, noPassword},
                    // Readable by others, as ssh says of a key: sent, with a warning.
                    PasswordCase{"file_readable_by_others", "s3cret-pass\n", nullptr, nullptr, 0,
                                 "vorpa-sendmail: warning: the password file pw can be read by group or others; "
                                 "chmod 600 pw\n",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::others_read},
                    PasswordCase{"netrc_readable_by_the_group", nullptr, nullptr,
                                 "machine 127.0.0.1 login bob password s3cret-pass\n", 0,
                                 "vorpa-sendmail: warning: ~/.netrc holds a password that group or others can "
                                 "read; chmod 600 ~/.netrc\n",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read}),
    RowName());

// The environment of a running process as the system shows it (what it started with, where
// the process keeps it).
std::string processEnvironment(qint64 pid)
{
    std::ifstream environment("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(environment), {});
}

struct SecretCase {
    const char *name;
    enum class Source { File, Variable, Netrc } source;
    std::function<std::string(qint64 pid)> look; // what is searched for the password
};

class SendmailSecretTest : public testing::TestWithParam<SecretCase> {};

// Once the login is done, the password is not where a core image or another process would
// find it: not in the tool's memory, as it was read or as the AUTH command's base64, and not in
// its environment. The server then keeps the tool waiting for its next reply. (The sanitized
// build's runtime keeps a copy of the environment it read before the program started, so the
// variable is looked for in the environment alone.)
TEST_P(SendmailSecretTest, NoCopyOfThePasswordOutlivesTheLogin)
{
    const SecretCase &row = GetParam();
    TempDir dir;
    // Long enough that a freed copy stays where it was: buffers of its size are rarely reused.
    std::string secret = "pw-4711-only-here";
    while (secret.size() < 200)
        secret += "-and-" + std::to_string(secret.size());
    const std::string credentials = QByteArray("\0bob\0" + QByteArray::fromStdString(secret)).toBase64().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(dir.path().string()));
    QStringList arguments;
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    switch (row.source) {
    case SecretCase::Source::Variable:
        environment.insert("VORPA_SMTP_PASSWORD", QString::fromStdString(secret));
        break;
    case SecretCase::Source::File:
        TempDir::writeFile("pw", secret + "\n");
        std::filesystem::permissions("pw", ownerOnly);
        arguments << "--password-file"
                  << "pw";
        break;
    case SecretCase::Source::Netrc:
        // Among other entries, quoted, as the reader must unquote it.
        TempDir::writeFile(".netrc", "machine other.example login bob password pw-other\n"
                                     "machine 127.0.0.1 login bob password \""
                                         + secret + "\"\n");
        std::filesystem::permissions(".netrc", ownerOnly);
        break;
    }
    const std::string seen = lookAfterLogin(secret, arguments, environment, row.look);
    ASSERT_GT(seen.size(), 0u);
    EXPECT_EQ(seen.find(secret), std::string::npos);
    EXPECT_EQ(seen.find(credentials), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sources, SendmailSecretTest,
                         testing::Values(SecretCase{"file_in_memory", SecretCase::Source::File, processMemory},
                                         SecretCase{"netrc_in_memory", SecretCase::Source::Netrc, processMemory},
                                         SecretCase{"variable_in_the_environment", SecretCase::Source::Variable,
                                                    processEnvironment}),
                         RowName());

// A password file that cannot serve, and what the tool says of it.
struct PasswordFileCase {
    const char *name;
    const char *file;
    enum class Kind { Missing, Content, Fifo } kind;
    const char *content;
    std::string err;
};

class SendmailPasswordFileTest
    : public SendmailSubmissionTest
    , public testing::WithParamInterface<PasswordFileCase> {};

// Refused in words, before anything is sent: not sent empty, and not waited on for ever.
TEST_P(SendmailPasswordFileTest, IsRefusedAndNothingIsSent)
{
    const PasswordFileCase &row = GetParam();
    server.emplace();
    if (row.kind == PasswordFileCase::Kind::Content) {
        TempDir::writeFile(row.file, row.content);
    } else if (row.kind == PasswordFileCase::Kind::Fifo) {
        ASSERT_EQ(::mkfifo(row.file, 0600), 0);
    }
    const ToolResult result = runTool(arguments("--starttls") << "--password-file" << row.file, "Hello.\n", {},
                                      environment());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "vorpa-sendmail: " + row.err + "\n");
    EXPECT_TRUE(server->messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SendmailPasswordFileTest,
    testing::Values(PasswordFileCase{"missing", "missing", PasswordFileCase::Kind::Missing, nullptr,
                                     "cannot read the password file missing"},
                    PasswordFileCase{"endless", "/dev/zero", PasswordFileCase::Kind::Missing, nullptr,
                                     "the password file /dev/zero holds no line end in its first 4096 bytes"},
                    PasswordFileCase{"empty", "pw", PasswordFileCase::Kind::Content, "",
                                     "the password file pw holds no password: its first line is empty"},
                    PasswordFileCase{"empty_first_line", "pw", PasswordFileCase::Kind::Content, "\r\ns3cret-pass\n",
                                     "the password file pw holds no password: its first line is empty"},
                    PasswordFileCase{"pipe_without_writer", "fifo", PasswordFileCase::Kind::Fifo, nullptr,
                                     "the password file fifo gave no password within 10 s: nothing writes to it"}),
    RowName());

// The Date: and Message-ID: of a received message as Python's email package reads them with
// its current policy: how many of each, the date's distance from now and whether its offset is
// the local one, the identifier, and the defects found in each.
std::string identityAsPythonReadsIt(const std::filesystem::path &message)
{
    return runPython("import datetime, email, email.policy, sys\n"
                     "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
                     "date, mid = m['Date'], m['Message-ID']\n"
                     "print(len(m.get_all('Date')), len(m.get_all('Message-ID')))\n"
                     "now = datetime.datetime.now().astimezone()\n"
                     "print(abs((date.datetime - now).total_seconds()) < 600,\n"
                     "      date.datetime.utcoffset() == now.utcoffset(), len(date.defects))\n"
                     "print(str(mid).strip(), len(mid.defects))\n",
                     {}, {QString::fromStdString(message.string())});
}

TEST(SendmailIdentityTest, AddsADateAndAMessageIdThatPythonReads)
{
    AiosmtpdServer server;
    const ToolResult result = runTool(toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f",
                                                   "ann@mail.example.org", "-t", "bob@example.org"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(server.messages().size(), 1u);
    EXPECT_THAT(identityAsPythonReadsIt(server.messages()[0]),
                MatchesRegex("1 1\nTrue True 0\n<[0-9a-f]{32}@mail\\.example\\.org> 0\n"));
}

TEST(SendmailIdentityTest, KeepsTheUsersOwnWhateverTheirLetterCase)
{
    AiosmtpdServer server;
    const ToolResult result = runTool(toArguments(
        {"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f", "ann@example.org", "-t", "bob@example.org", "-H",
         "date: Mon, 01 Jan 2024 10:00:00 +0000", "-H", "MESSAGE-ID: <own.1@example.net>"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(server.messages().size(), 1u);
    const ParsedMessage message = parseMessage(server.messages()[0]);
    EXPECT_THAT(message.header("Date"), ElementsAre(MatchesRegex("Mon, 01 Jan 2024 10:00:00 \\+0000 *")));
    EXPECT_THAT(message.header("Message-ID"), ElementsAre(MatchesRegex("<own\\.1@example\\.net> *")));
}

} // namespace
