// vorpa-sendmail takes the password for --user from the desktop's keyring before ~/.netrc, and
// keeps no copy of it once logged in. Run beside a real keyring daemon on a private session bus
// (keyring_session.sh).

#include "keyring/ServerLogin.h"
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"
#include "tests/tools/SendmailProcess.h"

#include <gtest/gtest.h>

// What the keyring and ~/.netrc hold for the mail server; the tool logs in as bob with
// s3cret-pass, the password of one of them.
struct KeyringCase {
    const char *name;
    const char *keyringUser;
    const char *keyringPassword;
    const char *netrc;
};

class SendmailKeyringTest : public testing::TestWithParam<KeyringCase> {};

TEST_P(SendmailKeyringTest, TakesTheUsersPasswordFromTheKeyringOrNetrc)
{
    const KeyringCase &row = GetParam();
    TempDir dir;
    const TestCertificate certificate{dir.path(), "DNS:localhost,IP:127.0.0.1"};
    AiosmtpdOptions options;
    options.tls = AiosmtpdOptions::Tls::StartTls;
    options.certificate = certificate.certificate();
    options.key = certificate.key();
    options.user = "bob";
    options.password = "s3cret-pass";
    const AiosmtpdServer server(options);
    ASSERT_EQ(storeServerLogin(LoginService::Mail, QStringLiteral("127.0.0.1"), QString::fromUtf8(row.keyringUser),
                               QString::fromUtf8(row.keyringPassword), std::chrono::seconds(20))
                  .place,
              StoredLogin::Place::Keyring);
    TempDir::writeFile(".netrc", row.netrc);
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(dir.path().string()));
    environment.remove("VORPA_SMTP_PASSWORD");
    const ToolResult result = runTool(
        toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f", "ann@example.org", "-t",
                     "bob@example.org", "-S", "Submitted", "-T", "-", "--starttls", "--cafile",
                     certificate.certificate().string(), "--user", "bob"}),
        "Hello.\n", {}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(server.messages().size(), 1u);
}

// The keyring goes before ~/.netrc; a keyring login for another user of the same server does
// not hide the ~/.netrc login of the user asked for.
INSTANTIATE_TEST_SUITE_P(Sources, SendmailKeyringTest,
                         testing::Values(KeyringCase{"keyring_before_netrc", "bob", "s3cret-pass",
                                                     "machine 127.0.0.1 login bob password wrong-pass\n"},
                                         KeyringCase{"keyring_of_another_user", "carl", "carls-pass",
                                                     "machine 127.0.0.1 login carl password wrong-pass\n"
                                                     "machine 127.0.0.1 login bob password s3cret-pass\n"}),
                         RowName());

// Once logged in with the keyring's password, the tool's memory holds no copy of it.
TEST(SendmailKeyringTest, NoCopyOfTheKeyringsPasswordOutlivesTheLogin)
{
    TempDir dir;
    const std::string secret = "kr-0815-only-here";
    ASSERT_EQ(storeServerLogin(LoginService::Mail, QStringLiteral("127.0.0.1"), QStringLiteral("bob"),
                               QString::fromStdString(secret), std::chrono::seconds(20))
                  .place,
              StoredLogin::Place::Keyring);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(dir.path().string()));
    environment.remove("VORPA_SMTP_PASSWORD");
    const std::string seen = lookAfterLogin(secret, {}, environment, processMemory);
    ASSERT_GT(seen.size(), 0u);
    EXPECT_EQ(seen.find(secret), std::string::npos);
}
