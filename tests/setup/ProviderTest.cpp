// The window set up for a provider: each server's security choice, kept in config.txt as the
// server text's scheme, and its login, kept in the desktop's keyring or in ~/.netrc and never
// in config.txt.

#include "keyring/ServerLogin.h"
#include "setup/LoginDialog.h"
#include "tests/setup/LoginDialogDrivers.h"
#include "tests/setup/SetupWindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>

#include <filesystem>

namespace {

// The built-in settings with the two servers' texts.
std::string entriesWithServers(std::string_view news, std::string_view smtp)
{
    // Only the first two entries, the news and mail server texts, vary; every other setting stays
    // fixed, so whole config texts can be compared.
    return settingsEntries(news, smtp, "", "TRUE", "Hours", "0", "0", "TRUE", "FALSE", "FALSE", "FALSE", "FALSE");
}

} // namespace

// Each test builds its own SetupWindow; the login tests also point the home directory at a
// temporary one, so ~/.netrc changes stay out of the real home.
class ProviderTest : public QObject {
    Q_OBJECT

private slots:
    void loadsTheSecurityChoiceAndSavesItBack_data();
    void loadsTheSecurityChoiceAndSavesItBack();
    void savesTheChosenSecurity();
    void takesATypedSchemeAsTheChoice_data();
    void takesATypedSchemeAsTheChoice();
    void storesTheLoginInNetrcWithoutAKeyring();
    void storesTheLoginInTheKeyring();
    void linesFollowTheServersAndTheFile();
    void keepsAnotherLoginForTheHostWhenTheUserSaysNo();

private:
    // Where a login goes: the keyring, or ~/.netrc once the user agrees.
    enum class Keeper { Keyring, Netrc };
    // Logs in to the news server through the dialog, then again changing the user alone, as the
    // user does, and checks what the dialog shows and the window writes; returns the news
    // server's login line.
    static QString logInThroughTheDialog(SetupWindow &window, Keeper keeper);
};

// Each row gives the two server texts in config.txt and what the security box and text field must
// show after loading.
void ProviderTest::loadsTheSecurityChoiceAndSavesItBack_data()
{
    QTest::addColumn<QString>("news");
    QTest::addColumn<QString>("smtp");
    QTest::addColumn<QString>("newsSecurity");
    QTest::addColumn<QString>("newsField");
    QTest::addColumn<QString>("smtpSecurity");
    QTest::addColumn<QString>("smtpField");
    // A text without a scheme loads as None and is shown as stored.
    QTest::newRow("plain_names") << "news.example"
                                 << "smtp.example"
                                 << "None"
                                 << "news.example"
                                 << "None"
                                 << "smtp.example";
    // nntps gives TLS for news and smtp gives STARTTLS for mail; the scheme leaves the field and
    // the port stays.
    QTest::newRow("tls_and_starttls") << "nntps://news.example:563"
                                      << "smtp://smtp.example"
                                      << "TLS"
                                      << "news.example:563"
                                      << "STARTTLS"
                                      << "smtp.example";
    // smtps gives TLS for mail, and a bracketed IPv6 host keeps its port.
    QTest::newRow("mail_over_tls") << "news.example:119"
                                   << "smtps://[::1]:465"
                                   << "None"
                                   << "news.example:119"
                                   << "TLS"
                                   << "[::1]:465";
    // A scheme that is not a choice for that server, such as nntp for news or nntps for mail,
    // stays in the text, and the box reads None.
    QTest::newRow("schemes_without_a_choice_stay") << "nntp://news.example"
                                                   << "nntps://smtp.example"
                                                   << "None"
                                                   << "nntp://news.example"
                                                   << "None"
                                                   << "nntps://smtp.example";
    QTest::newRow("empty") << ""
                           << ""
                           << "None"
                           << ""
                           << "None"
                           << "";
}

// A round trip: pressing OK without edits must write config.txt back byte for byte, so each box
// and field must recombine into the original text.
void ProviderTest::loadsTheSecurityChoiceAndSavesItBack()
{
    QFETCH(QString, news);
    QFETCH(QString, smtp);
    QFETCH(QString, newsSecurity);
    QFETCH(QString, newsField);
    QFETCH(QString, smtpSecurity);
    QFETCH(QString, smtpField);
    const std::string config = entriesWithServers(news.toStdString(), smtp.toStdString());
    SetupWindow window(config);
    QCOMPARE(window.find<QComboBox>("CNewsSecurity")->currentText(), newsSecurity);
    QCOMPARE(window.find<QLineEdit>("ENewsServer")->text(), newsField);
    QCOMPARE(window.find<QComboBox>("CSMTPSecurity")->currentText(), smtpSecurity);
    QCOMPARE(window.find<QLineEdit>("ESMTPserver")->text(), smtpField);
    // The news login button is enabled only when the news field has text.
    QCOMPARE(window.find<QPushButton>("BtNewsLogin")->isEnabled(), !newsField.isEmpty());
    window.click("BTOk1");
    QCOMPARE(SetupWindow::configText(), config);
}

void ProviderTest::savesTheChosenSecurity()
{
    SetupWindow window(entriesWithServers("nntps://news.example", "smtps://smtp.example"));
    window.type("ENewsServer", "news.example:119");
    // Index 0 is None, as the saved news text without a scheme shows.
    window.find<QComboBox>("CNewsSecurity")->setCurrentIndex(0);
    window.type("ESMTPserver", "smtp.example:587");
    window.focus("CSMTPSecurity");
    // From "TLS" one up to "STARTTLS", by keyboard.
    window.press(Qt::Key_Up);
    QCOMPARE(window.find<QComboBox>("CSMTPSecurity")->currentText(), "STARTTLS");
    window.click("BTOk1");
    QCOMPARE(SetupWindow::configText(), entriesWithServers("news.example:119", "smtp://smtp.example:587"));
}

QString ProviderTest::logInThroughTheDialog(SetupWindow &window, Keeper keeper)
{
    // HOME is pointed at the window's temporary directory, so ~/.netrc is written there.
    qputenv("HOME", QByteArray::fromStdString(window.dir.path().string()));
    window.type("ENewsServer", "news.example.test:563");
    window.find<QComboBox>("CNewsSecurity")->setCurrentIndex(1);
    bool hiddenAtFirst = false;
    bool shownWhenTicked = false;
    // The callback plays the user inside the dialog. Its findings go into locals, checked after
    // the dialog closes.
    LoginDialogDriver fill([&](LoginDialog &dialog) {
        QTest::keyClicks(dialog.ELoginUser, QStringLiteral("ann"));
        // The password holds a blank, which the .netrc test later expects to be quoted.
        QTest::keyClicks(dialog.ELoginPassword, QStringLiteral("s3 cret"));
        hiddenAtFirst = dialog.ELoginPassword->echoMode() == QLineEdit::Password;
        dialog.RShowPassword->click();
        shownWhenTicked = dialog.ELoginPassword->echoMode() == QLineEdit::Normal;
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    // keeper does not choose where the login goes. It only says what the caller expects, checked
    // against whether the .netrc question was shown.
    NetrcQuestionDriver first(QMessageBox::Yes);
    window.click("BtNewsLogin");
    // QVERIFY and QCOMPARE leave their function with a bare return, which this QString function
    // cannot do; the immediately called lambdas give them a void function to return from.
    [&] {
        QVERIFY(fill.opened());
        QVERIFY(hiddenAtFirst);
        QVERIFY(shownWhenTicked);
        QCOMPARE(first.opened(), keeper == Keeper::Netrc);
    }();

    // Opened again, the dialog shows the stored user selected, so that typing replaces it, and
    // never the password; left empty, the password stays as stored.
    QString userSelected;
    QString passwordShown;
    QString passwordPlaceholder;
    QString userTyped;
    LoginDialogDriver change([&](LoginDialog &dialog) {
        userSelected = dialog.ELoginUser->selectedText();
        passwordShown = dialog.ELoginPassword->text();
        passwordPlaceholder = dialog.ELoginPassword->placeholderText();
        // The stored user is selected, so these keys replace "ann" with "reader". The password is
        // left empty, so "s3 cret" stays stored, as the .netrc line later shows.
        QTest::keyClicks(dialog.ELoginUser, QStringLiteral("reader"));
        userTyped = dialog.ELoginUser->text();
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    NetrcQuestionDriver second(QMessageBox::Yes);
    window.click("BtNewsLogin");
    [&] {
        QVERIFY(change.opened());
        QCOMPARE(userSelected, "ann");
        QCOMPARE(passwordShown, "");
        QCOMPARE(passwordPlaceholder, "stored; type to replace");
        QCOMPARE(userTyped, "reader");
        QCOMPARE(second.opened(), keeper == Keeper::Netrc);
    }();
    if (keeper == Keeper::Netrc) {
        // The question says why, and that the news login it replaces is another's.
        [&] {
            QCOMPARE(first.name(), "NetrcQuestion");
            QVERIFY2(first.question().startsWith("No keyring answered (no D-Bus session bus).\n\nThe password would "
                                                 "be written into ~/.netrc in plain text."),
                     qPrintable(first.question()));
            QVERIFY2(first.question().contains("It will be created, readable only by you."),
                     qPrintable(first.question()));
            QVERIFY2(second.question().contains("It holds the login \"ann\" for news.example.test"),
                     qPrintable(second.question()));
        }();
    }

    // Close writes the server with its scheme, and no password.
    const QString line = window.find<QLabel>("LNewsLogin")->text();
    window.click("BTOk1");
    const std::string config = SetupWindow::configText();
    [&] {
        QCOMPARE(config, entriesWithServers("nntps://news.example.test:563", ""));
        QVERIFY(config.find("s3 cret") == std::string::npos);
    }();
    return line;
}

void ProviderTest::takesATypedSchemeAsTheChoice_data()
{
    // A server's text typed with a scheme while the box beside it says something else: the
    // scheme is the choice, in config.txt and, once the field is left, in the box.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shownChoice");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("saved");
    // Every row starts from an empty config, so only the box choice and the typed text decide the
    // result.
    QTest::newRow("tls_typed_with_tls_chosen") << "ENewsServer"
                                               << "TLS"
                                               << "nntps://news.example"
                                               << "TLS"
                                               << "news.example"
                                               << "nntps://news.example";
    QTest::newRow("tls_typed_with_none_chosen") << "ENewsServer"
                                                << "None"
                                                << "nntps://news.example:563"
                                                << "TLS"
                                                << "news.example:563"
                                                << "nntps://news.example:563";
    // nntp is not a choice for news, so it stays in the text and the box turns to None, as when
    // loading.
    QTest::newRow("plain_scheme_typed_with_tls_chosen") << "ENewsServer"
                                                        << "TLS"
                                                        << "nntp://news.example"
                                                        << "None"
                                                        << "nntp://news.example"
                                                        << "nntp://news.example";
    QTest::newRow("mail_tls_typed_with_starttls_chosen") << "ESMTPserver"
                                                         << "STARTTLS"
                                                         << "smtps://smtp.example"
                                                         << "TLS"
                                                         << "smtp.example"
                                                         << "smtps://smtp.example";
    QTest::newRow("mail_starttls_typed_with_none_chosen") << "ESMTPserver"
                                                          << "None"
                                                          << "smtp://smtp.example:587"
                                                          << "STARTTLS"
                                                          << "smtp.example:587"
                                                          << "smtp://smtp.example:587";
}

void ProviderTest::takesATypedSchemeAsTheChoice()
{
    QFETCH(QString, field);
    QFETCH(QString, chosen);
    QFETCH(QString, typed);
    QFETCH(QString, shownChoice);
    QFETCH(QString, shownText);
    QFETCH(QString, saved);
    const bool news = field == "ENewsServer";
    const char *box = news ? "CNewsSecurity" : "CSMTPSecurity";
    const auto entries = [&](const QString &server) {
        return news ? entriesWithServers(server.toStdString(), "") : entriesWithServers("", server.toStdString());
    };
    // Each row runs twice, saving straight after typing and after leaving the field, so the typed
    // scheme must decide the saved text either way.
    for (const bool leaveTheField : {false, true}) {
        SetupWindow window(entries(""));
        // The box is set before typing, so the typed scheme has to override it.
        window.find<QComboBox>(box)->setCurrentText(chosen);
        window.focus(field.toLatin1().constData());
        window.type(field.toLatin1().constData(), typed);
        if (leaveTheField) {
            // Tab to the next field, as the user does.
            window.press(Qt::Key_Tab);
            QCOMPARE(window.find<QComboBox>(box)->currentText(), shownChoice);
            QCOMPARE(window.find<QLineEdit>(field.toLatin1().constData())->text(), shownText);
        }
        window.click("BTOk1");
        QCOMPARE(SetupWindow::configText(), entries(saved));
    }
}

// The stored user is "reader" from the second login. The password is quoted because it holds a
// blank.
void ProviderTest::storesTheLoginInNetrcWithoutAKeyring()
{
    SetupWindow window(defaultEntries());
    const QString line = logInThroughTheDialog(window, Keeper::Netrc);
    QCOMPARE(line, "news login for news.example.test: in ~/.netrc, readable only by you");
    QCOMPARE(TempDir::readFile(window.dir.path() / ".netrc"),
             "machine news.example.test login reader password \"s3 cret\"\n");
}

void ProviderTest::storesTheLoginInTheKeyring()
{
    {
        SetupWindow window(defaultEntries());
        const QString line = logInThroughTheDialog(window, Keeper::Keyring);
        QCOMPARE(line, "news login for news.example.test: stored in the keyring");
        QVERIFY(!std::filesystem::exists(window.dir.path() / ".netrc"));
    }
    // What the news client finds for the host.
    const std::optional<NetrcLogin> found = findServerLogin(LoginService::News, QStringLiteral("news.example.test"),
                                                            std::chrono::seconds(20));
    QVERIFY(found.has_value());
    QCOMPARE(found->login, "reader");
    QCOMPARE(found->password, "s3 cret");

    // A window opened again reads where the login is as it starts.
    TestHome home;
    SetupWindow reopened(entriesWithServers("nntps://news.example.test:563", "smtp.example.test"));
    // QTRY_COMPARE retries until the label matches, so the line may be filled in after the window
    // has started.
    QTRY_COMPARE(reopened.find<QLabel>("LNewsLogin")->text(),
                 "news login for news.example.test: stored in the keyring");
    QTRY_COMPARE(reopened.find<QLabel>("LSMTPLogin")->text(), "mail login for smtp.example.test: none");
}

void ProviderTest::linesFollowTheServersAndTheFile()
{
    TestHome home;
    // Owner-only permissions give the "readable only by you" line.
    TempDir::writeFile(home.netrc(), "machine news.example.test login ann password pw\n");
    using std::filesystem::perms;
    std::filesystem::permissions(home.netrc(), perms::owner_read | perms::owner_write);
    SetupWindow window(entriesWithServers("news.example.test", "smtp.example.test"));
    QTRY_COMPARE(window.find<QLabel>("LNewsLogin")->text(),
                 "news login for news.example.test: in ~/.netrc, readable only by you");
    QTRY_COMPARE(window.find<QLabel>("LSMTPLogin")->text(), "mail login for smtp.example.test: none");

    // The permissions now let others read the file, and the mail server is moved to the news host.
    // The mail line follows both: it names the new host and asks for chmod 600.
    std::filesystem::permissions(home.netrc(), perms::owner_read | perms::owner_write | perms::others_read);
    window.type("ESMTPserver", "news.example.test:25");
    QTRY_COMPARE(window.find<QLabel>("LSMTPLogin")->text(),
                 "mail login for news.example.test: in ~/.netrc, readable by others too: chmod 600 ~/.netrc");
    // An empty server text clears the line.
    window.type("ESMTPserver", "");
    QTRY_COMPARE(window.find<QLabel>("LSMTPLogin")->text(), "");
}

// The mail server is on the news host, so the mail dialog meets the news login "ann" in ~/.netrc.
void ProviderTest::keepsAnotherLoginForTheHostWhenTheUserSaysNo()
{
    TestHome home;
    const std::string before = "# mine\nmachine news.example.test login ann password pw\n";
    TempDir::writeFile(home.netrc(), before);
    std::filesystem::permissions(home.netrc(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    SetupWindow window(entriesWithServers("news.example.test", "news.example.test:587"));
    LoginDialogDriver fill([&](LoginDialog &dialog) {
        // The mail dialog finds the host's login in ~/.netrc, the news server's, selected.
        QTest::keyClicks(dialog.ELoginUser, QStringLiteral("sender@example.test"));
        QTest::keyClicks(dialog.ELoginPassword, QStringLiteral("app"));
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    // Answering No must leave the file byte for byte as it was, comment line included, and the
    // line must say the login was not stored.
    NetrcQuestionDriver question(QMessageBox::No);
    window.click("BtSMTPLogin");
    QVERIFY(fill.opened());
    QVERIFY(question.opened());
    QVERIFY2(question.question().contains("It holds the login \"ann\" for news.example.test, which another program "
                                          "may use: it will be replaced."),
             qPrintable(question.question()));
    QCOMPARE(TempDir::readFile(home.netrc()), before);
    QCOMPARE(window.find<QLabel>("LSMTPLogin")->text(),
             "mail login for news.example.test: not stored: no keyring answered (no D-Bus session bus), and you "
             "kept it out of ~/.netrc");
}

QTEST_MAIN(ProviderTest)
#include "ProviderTest.moc"
