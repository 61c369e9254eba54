// "Test settings": the window's unsaved settings tried by the real engine against INN and
// aiosmtpd, each step shown in the dialog as it comes, and nothing written to config.txt.

#include "setup/MailLoginChoices.h"
#include "setup/SettingsCheckDialog.h"
#include "tests/setup/LoginDialogDrivers.h"
#include "tests/setup/SetupWindow.h"
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/InnServer.h"
#include "tests/support/OAuthMailServer.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TestCertificate.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <memory>

#include <unistd.h>

namespace {

// What the dialog showed once the check had ended.
struct ShownCheck {
    // Every row of the dialog's step list, in order, copied only when the reader stops and closes
    // the dialog.
    QStringList steps;
    // The result label's text at that same moment.
    QString result;
    // False when the reader gave up after a minute without the check having ended, so tests verify
    // it before trusting the other fields.
    bool ended = false;
};

// Waits for the check dialog to show its result (a minute at most), reads it and closes it.
// It notes what the dialog offered for a certificate not trusted; with OnCertificate::Trust it
// clicks "Trust this certificate" once when it is shown (the check then runs again) and closes
// the dialog once the last check has ended.
class CheckDialogReader : public QObject {
public:
    // Leave only records what the certificate label and the trust button showed; Trust also clicks
    // the button, at most once.
    enum class OnCertificate { Leave, Trust };

    // The test builds the reader before clicking "Test settings": the timer is what reads and
    // closes the modal dialog, and the test checks the result as soon as that click returns.
    explicit CheckDialogReader(ShownCheck &shown, OnCertificate onCertificate = OnCertificate::Leave)
        : m_shown(shown)
        , m_onCertificate(onCertificate)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Only a SettingsCheckDialog that is the active modal widget is handled; ticks before
            // it appears, or while another modal box is on top, do nothing.
            auto *dialog = qobject_cast<SettingsCheckDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Both must hold: the dialog reports no running check, and the result label no longer
            // shows the running text.
            const bool ended = !dialog->running()
                               && dialog->LCheckResult->text() != QLatin1String("Testing the settings...");
            // Keeps polling until the check has ended, but after 60000 ms from construction it
            // goes on anyway with ended false, so a stuck check fails the test instead of hanging
            // it.
            if (!ended && m_waited.elapsed() < 60000)
                return;
            // The certificate is looked at only on the first ended check that shows it; once
            // trustOffered is true, the rerun after a Trust click goes straight to reading and
            // closing. With the label shown but no button, the text is still kept and the dialog
            // is closed on this same tick.
            if (ended && !trustOffered && dialog->LCertificate->isVisible()) {
                certificateShown = dialog->LCertificate->text();
                trustOffered = dialog->BtTrustCertificate->isVisible();
                if (trustOffered && m_onCertificate == OnCertificate::Trust) {
                    // The click runs the check again in the same dialog; returning keeps the timer
                    // going, so the rerun's end is read on a later tick.
                    dialog->BtTrustCertificate->click();
                    return;
                }
            }
            m_timer.stop();
            m_shown.ended = ended;
            // A row's drawn height divided by one line's spacing gives how many lines it wraps to.
            // For example, a 45-pixel row at 15-pixel spacing counts 3, and integer division
            // rounds a partial line down.
            const int lineHeight = dialog->LCheckSteps->fontMetrics().lineSpacing();
            for (int row = 0; row < dialog->LCheckSteps->count(); ++row) {
                m_shown.steps.append(dialog->LCheckSteps->item(row)->text());
                const QRect shownRect = dialog->LCheckSteps->visualItemRect(dialog->LCheckSteps->item(row));
                mostLinesOfAStep = std::max(mostLinesOfAStep, shownRect.height() / lineHeight);
            }
            m_shown.result = dialog->LCheckResult->text();
            // The first button of the dialog's box is the one clicked to close it, so the test's
            // blocked click can return.
            dialog->buttons->buttons().front()->click();
        });
        m_waited.start();
        m_timer.start();
    }

    // Text of the certificate label at the first ended check that showed it; it stays empty if no
    // check showed one.
    QString certificateShown;
    int mostLinesOfAStep = 0; // a step wider than the list wraps onto more lines
    // Whether the trust button was visible beside that label; once set, it also marks the
    // certificate as already handled.
    bool trustOffered = false;

private:
    // The caller's ShownCheck must outlive the reader, and it is written only when the timer
    // stops.
    ShownCheck &m_shown;
    const OnCertificate m_onCertificate;
    QTimer m_timer;
    // Started in the constructor and never restarted, so the one minute also covers the rerun
    // after trusting.
    QElapsedTimer m_waited;
};

} // namespace

// Each case builds its own SetupWindow and servers; only the INN server, with one posted article,
// is shared by all cases.
class SettingsCheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheStepsOfARealCheck_data();
    void showsTheStepsOfARealCheck();
    void startsTlsBeforeAnyLogin_data();
    void startsTlsBeforeAnyLogin();
    void offersToTrustOnlyACertificateDoubtedForItsIssuer_data();
    void offersToTrustOnlyACertificateDoubtedForItsIssuer();
    void showsWhichMailLoginTheServerTook_data();
    void showsWhichMailLoginTheServerTook();

private:
    std::unique_ptr<InnServer> m_inn;
};

void SettingsCheckTest::initTestCase()
{
    // The engine built beside the tests, found along PATH as an installed one is.
    const QByteArray engineFolder = QFileInfo(QStringLiteral(VORPA_FILTER_PROGRAM)).absolutePath().toLocal8Bit();
    // Prepended, so the engine beside the tests is found before any installed one.
    qputenv("PATH", engineFolder + ':' + qgetenv("PATH"));
    // One news server for every case, holding vorpa.test.window with exactly one article, which
    // the "1 article" step expects.
    m_inn = std::make_unique<InnServer>(std::vector<std::string>{"vorpa.test.window"});
    m_inn->post("Newsgroups: vorpa.test.window\nFrom: Ann <ann@example.test>\nSubject: one\n\nbody\n");
}

void SettingsCheckTest::showsTheStepsOfARealCheck_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("result");
    // Steps are matched as line prefixes, so the dialog's lines may go on past these words.
    QTest::newRow("every_step_passes") << "vorpa.test.window"
                                       << QStringList{"news: group vorpa.test.window found, 1 article",
                                                      "mail: sender me@example.test accepted",
                                                      "check: every step passed"}
                                       << "Every step passed: the filter can work with these settings.";
    // Only the news step fails here; mail still passes, and the verdict is the failure line.
    QTest::newRow("no_such_group") << "vorpa.test.missing"
                                   << QStringList{"news: no such group vorpa.test.missing: 411",
                                                  "mail: sender me@example.test accepted", "check: a step failed"}
                                   << "A step failed: the lines above say which, and why.";
}

void SettingsCheckTest::showsTheStepsOfARealCheck()
{
    QFETCH(QString, group);
    QFETCH(QStringList, steps);
    QFETCH(QString, result);
    // The check sends no mail, which is confirmed below by the server having received none.
    const AiosmtpdServer smtp;
    SetupWindow window;
    window.errors.takeTexts(); // "File not found.": the first start
    // HOME points at the window's own folder, so anything the check reads or writes under HOME
    // stays in that folder.
    qputenv("HOME", QByteArray::fromStdString(window.dir.path().string()));
    window.type("ENewsServer", QStringLiteral("127.0.0.1:%1").arg(m_inn->port()));
    window.type("ESMTPserver", QStringLiteral("127.0.0.1:%1").arg(smtp.port()));
    window.type("EEmailadres", QStringLiteral("me@example.test"));
    window.type("ENewGroup", group);
    window.click("BTAddNewsgroup");

    ShownCheck shown;
    const CheckDialogReader reader(shown);
    window.click("BtTestSettings");
    QVERIFY(shown.ended);
    // The first step always reports the plain connection to INN, with INN's port filled in.
    QCOMPARE(shown.steps.front(),
             QStringLiteral("news: connected to 127.0.0.1:%1 without encryption").arg(m_inn->port()));
    // Each expected step must begin some shown line; on failure the message lists every shown
    // line.
    for (const QString &step : steps) {
        const bool found = std::any_of(shown.steps.begin(), shown.steps.end(),
                                       [&](const QString &line) { return line.startsWith(step); });
        QVERIFY2(found, qPrintable(step + QLatin1String(" in\n") + shown.steps.join('\n')));
    }
    QCOMPARE(shown.result, result);
    // Trying the settings sent no message.
    QVERIFY(smtp.messages().empty());
    // The settings were tried, not saved.
    QVERIFY(!std::filesystem::exists(window.dir.path() / "config.txt"));
    // No error box came up during the whole check.
    QVERIFY(window.errors.takeTexts().isEmpty());
}

void SettingsCheckTest::startsTlsBeforeAnyLogin_data()
{
    // The server marked TLS (its field and security box), played by a plain server; a login is
    // stored for its host.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("security");
    QTest::addColumn<QStringList>("script");
    QTest::newRow("news_tls") << "ENewsServer"
                              << "TLS" << QStringList{"L: 500", "S: 200 news.example.test ready", "X: wait"};
    QTest::newRow("mail_tls") << "ESMTPserver"
                              << "TLS" << QStringList{"L: 500", "S: 220 mail.example.test ESMTP", "X: wait"};
    // STARTTLS differs: the plain greeting and the EHLO exchange come first, and the server
    // advertises AUTH, which still must not be used before the upgrade.
    QTest::newRow("mail_starttls") << "ESMTPserver"
                                   << "STARTTLS"
                                   << QStringList{"S: 220 mail.example.test ESMTP", "C: EHLO",
                                                  "S: 250-mail.example.test\r\n250 AUTH PLAIN LOGIN", "X: wait"};
}

void SettingsCheckTest::startsTlsBeforeAnyLogin()
{
    QFETCH(QString, field);
    QFETCH(QString, security);
    QFETCH(QStringList, script);
    std::vector<std::string> rows;
    for (const QString &row : script)
        rows.push_back(row.toStdString());
    // A server that speaks no TLS, so whatever the client sends before giving up can be inspected.
    ScriptedLineServer plain(rows);
    SetupWindow window;
    window.errors.takeTexts(); // "File not found.": the first start
    qputenv("HOME", QByteArray::fromStdString(window.dir.path().string()));
    TempDir::writeFile(".netrc", "machine 127.0.0.1 login reader password never-in-clear\n");
    // Read and write for the owner alone, as is commonly required of a .netrc that holds a
    // password.
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    window.type("ENewsServer", QStringLiteral("127.0.0.1:%1").arg(m_inn->port()));
    window.type("EEmailadres", QStringLiteral("me@example.test"));
    // The field under test then points at the plain server; in the news row this replaces the INN
    // address typed just above.
    window.type(field.toLatin1().constData(), QStringLiteral("127.0.0.1:%1").arg(plain.port()));
    auto *box = window.find<QComboBox>(field == "ENewsServer" ? "CNewsSecurity" : "CSMTPSecurity");
    box->setCurrentText(security);

    ShownCheck shown;
    const CheckDialogReader reader(shown);
    window.click("BtTestSettings");
    QVERIFY(shown.ended);
    // Waits until the client has hung up, so received() holds everything it sent.
    QVERIFY(plain.waitForClose());
    const std::string received = plain.received();
    // With STARTTLS the client must open with EHLO; with TLS its first bytes must be a handshake.
    if (security == "STARTTLS")
        QVERIFY2(received.starts_with("EHLO "), received.c_str());
    else
        QVERIFY2(plain.receivedTlsHandshakeFirst(), received.c_str());
    // Neither an AUTH command nor the .netrc password may have gone out in clear.
    QVERIFY(received.find("AUTH") == std::string::npos);
    QVERIFY(received.find("never-in-clear") == std::string::npos);
    // Every row ends as a failed check, since this server never completes TLS.
    QCOMPARE(shown.result, QStringLiteral("A step failed: the lines above say which, and why."));
}

void SettingsCheckTest::offersToTrustOnlyACertificateDoubtedForItsIssuer_data()
{
    QTest::addColumn<bool>("otherName");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("lastStep");
    // INN's own certificate is self-signed, for localhost.
    QTest::newRow("self_signed_is_trusted_and_tested_again")
        << false << "is not trusted: self-signed.\nFor: localhost, 127.0.0.1\nIssued by: localhost\n"
        << ", certificate for localhost, trusted by you (self-signed)";
    // A certificate issued for another name is explained but never offered for trust, and no trust
    // file is written.
    QTest::newRow("another_name_is_never_offered") << true << "It cannot be trusted here: the certificate of localhost:"
                                                   << "news: the certificate of localhost:";
}

void SettingsCheckTest::offersToTrustOnlyACertificateDoubtedForItsIssuer()
{
    QFETCH(bool, otherName);
    QFETCH(QString, shown);
    QFETCH(QString, lastStep);
    const AiosmtpdServer smtp;
    SetupWindow window;
    window.errors.takeTexts(); // "File not found.": the first start
    qputenv("HOME", QByteArray::fromStdString(window.dir.path().string()));
    // The scripted server presents a certificate for other.example.test while being reached as
    // localhost, so the name does not match.
    const TestCertificate otherCertificate(window.dir.path(), "DNS:other.example.test");
    const ScriptedLineServer otherServer({"X: tls", "S: 200 ready"}, &otherCertificate);
    const int port = otherName ? otherServer.port() : m_inn->tlsPort();
    // Selects the second security choice for news, used here with INN's TLS port or with the
    // scripted TLS server.
    window.find<QComboBox>("CNewsSecurity")->setCurrentIndex(1);
    // The host is given as localhost, so a kept trust record is keyed "localhost:" and the port.
    window.type("ENewsServer", QStringLiteral("localhost:%1").arg(port));
    window.type("ESMTPserver", QStringLiteral("127.0.0.1:%1").arg(smtp.port()));
    window.type("EEmailadres", QStringLiteral("me@example.test"));

    ShownCheck shownCheck;
    // Trust mode clicks "Trust this certificate" when it is offered, and the reader then waits for
    // the rerun to end.
    const CheckDialogReader reader(shownCheck, CheckDialogReader::OnCertificate::Trust);
    window.click("BtTestSettings");
    QVERIFY(shownCheck.ended);
    QVERIFY2(reader.certificateShown.contains(shown), qPrintable(reader.certificateShown));
    QVERIFY(reader.certificateShown.contains(QLatin1String("SHA-256 fingerprint: ")));
    // Trust is offered only in the self-signed row.
    QCOMPARE(reader.trustOffered, !otherName);
    // The certificate's line and the failure in words are read whole, never cut off.
    QVERIFY2(reader.mostLinesOfAStep >= 2, qPrintable(QString::number(reader.mostLinesOfAStep)));
    const bool found = std::any_of(shownCheck.steps.begin(), shownCheck.steps.end(),
                                   [&](const QString &line) { return line.contains(lastStep); });
    QVERIFY2(found, qPrintable(lastStep + QLatin1String(" in\n") + shownCheck.steps.join('\n')));
    // Kept in the data folder for that server alone, or not at all.
    const std::filesystem::path trust = window.dir.path() / "vorpa-trust.txt";
    QCOMPARE(std::filesystem::exists(trust), !otherName);
    if (!otherName)
        QVERIFY(QString::fromStdString(TempDir::readFile(trust)).contains(QStringLiteral("\nlocalhost:%1 ").arg(port)));
}

void SettingsCheckTest::showsWhichMailLoginTheServerTook_data()
{
    QTest::addColumn<bool>("tokenActive");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("result");
    // "{user}" is replaced by the server's user name before matching.
    QTest::newRow("token_taken") << true
                                 << QStringList{"mail: token from the command ", "mail: logged in as {user} with an "
                                                                                 "OAuth2 token"}
                                 << "Every step passed: the filter can work with these settings.";
    QTest::newRow("token_refused") << false
                                   << QStringList{"mail: token from the command ",
                                                  "mail: the server refused the OAuth2 token from the command "}
                                   << "A step failed: the lines above say which, and why.";
}

// The token command chosen in the mail server's "Log in..." is what "Test settings" signs in
// with, against a server that checks tokens; the dialog says where the token came from and
// whether the server took it.
void SettingsCheckTest::showsWhichMailLoginTheServerTook()
{
    QFETCH(bool, tokenActive);
    QFETCH(QStringList, steps);
    QFETCH(QString, result);
    // Needs root; otherwise the case is skipped rather than failed.
    if (::geteuid() != 0)
        QSKIP("the mail server that checks tokens runs Postfix, whose master runs only as root");
    OAuthMailServer server;
    // The token the server knows, in the state the row asks for; the helper script prints exactly
    // this token.
    const std::string token = tokenActive ? "window-token-taken" : "window-token-expired";
    server.setToken(token, server.user(),
                    tokenActive ? OAuthMailServer::TokenState::Active : OAuthMailServer::TokenState::Expired);
    // The test server's CA is made known through SSL_CERT_FILE for STARTTLS, and it is unset right
    // after the check so later cases don't inherit it.
    qputenv("SSL_CERT_FILE", QFile::encodeName(QString::fromStdString(server.caFile().string())));
    SetupWindow window;
    window.errors.takeTexts(); // "File not found.": the first start
    qputenv("HOME", QByteArray::fromStdString(window.dir.path().string()));
    const std::filesystem::path helper = window.dir.path() / "mail-token";
    // A shell script that echoes the token serves as the token command.
    TempDir::writeFile(helper, "#!/bin/sh\necho " + token + "\n");
    // owner_all makes the script executable.
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    window.type("ENewsServer", QStringLiteral("127.0.0.1:%1").arg(m_inn->port()));
    window.type("ESMTPserver", QStringLiteral("127.0.0.1:%1").arg(server.port()));
    window.find<QComboBox>("CSMTPSecurity")->setCurrentText(QStringLiteral("STARTTLS"));
    window.type("EEmailadres", QString::fromStdString(server.user()));

    // When the login dialog opens, the driver picks the token-command login, names the script and
    // confirms with OK.
    const LoginDialogDriver login([&](LoginDialog &dialog) {
        dialog.mailChoices->RLoginTokenCommand->click();
        dialog.mailChoices->ETokenCommand->setText(QString::fromStdString(helper.string()));
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    window.click("BtSMTPLogin");
    // The choice has to go through the dialog, so it must really have opened.
    QVERIFY(login.opened());

    ShownCheck shown;
    const CheckDialogReader reader(shown);
    window.click("BtTestSettings");
    qunsetenv("SSL_CERT_FILE");
    QVERIFY(shown.ended);
    for (QString step : steps) {
        step.replace(QLatin1String("{user}"), QString::fromStdString(server.user()));
        const bool found = std::any_of(shown.steps.begin(), shown.steps.end(),
                                       [&](const QString &line) { return line.startsWith(step); });
        QVERIFY2(found, qPrintable(step + QLatin1String(" in\n") + shown.steps.join('\n')));
    }
    QCOMPARE(shown.result, result);
    // The token itself must never appear among the shown steps.
    QVERIFY(!shown.steps.join('\n').contains(QString::fromStdString(token)));
}

QTEST_MAIN(SettingsCheckTest)
#include "SettingsCheckTest.moc"
