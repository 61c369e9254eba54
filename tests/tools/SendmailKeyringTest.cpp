// vorpa-sendmail takes the password for --user from the desktop's keyring before ~/.netrc. Run
// beside a real keyring daemon on a private session bus (keyring_session.sh).

#include "keyring/ServerLogin.h"
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"
#include "tests/tools/SendmailProcess.h"

#include <gtest/gtest.h>

TEST(SendmailKeyringTest, PasswordComesFromTheKeyringBeforeNetrc)
{
    TempDir dir;
    const TestCertificate certificate{dir.path(), "DNS:localhost,IP:127.0.0.1"};
    AiosmtpdOptions options;
    options.tls = AiosmtpdOptions::Tls::StartTls;
    options.certificate = certificate.certificate();
    options.key = certificate.key();
    options.user = "bob";
    options.password = "s3cret-pass";
    const AiosmtpdServer server(options);
    ASSERT_EQ(storeServerLogin(LoginService::Mail, QStringLiteral("127.0.0.1"), QStringLiteral("bob"),
                               QStringLiteral("s3cret-pass"), std::chrono::seconds(20))
                  .place,
              StoredLogin::Place::Keyring);
    TempDir::writeFile(".netrc", "machine 127.0.0.1 login bob password wrong-pass\n");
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
