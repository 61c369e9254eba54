// The window set up for a provider: each server's security choice, kept in config.txt as the
// server text's scheme, and its login, kept in the desktop's keyring or in ~/.netrc and never
// in config.txt.

#include "keyring/ServerLogin.h"
#include "setup/LoginDialog.h"
#include "tests/setup/SetupWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <functional>

namespace {

// The built-in settings with the two servers' texts.
std::string entriesWithServers(std::string_view news, std::string_view smtp)
{
    return settingsEntries(news, smtp, "", "TRUE", "Hours", "0", "0", "TRUE", "FALSE", "FALSE", "FALSE", "FALSE");
}

// Runs `fill` on the login dialog once it is open and modal, for a test whose click opens it.
class LoginDialogDriver : public QObject {
public:
    explicit LoginDialogDriver(std::function<void(LoginDialog &)> fill)
        : m_fill(std::move(fill))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<LoginDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_timer.stop();
            m_opened = true;
            m_fill(*dialog);
        });
        m_timer.start();
    }
    bool opened() const { return m_opened; }

private:
    std::function<void(LoginDialog &)> m_fill;
    QTimer m_timer;
    bool m_opened = false;
};

} // namespace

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

private:
    // Logs in to the news server through the dialog, as the user does, and checks what the
    // window says and writes; returns the text of LLoginStored.
    static QString logInThroughTheDialog(SetupWindow &window);
};

void ProviderTest::loadsTheSecurityChoiceAndSavesItBack_data()
{
    QTest::addColumn<QString>("news");
    QTest::addColumn<QString>("smtp");
    QTest::addColumn<QString>("newsSecurity");
    QTest::addColumn<QString>("newsField");
    QTest::addColumn<QString>("smtpSecurity");
    QTest::addColumn<QString>("smtpField");
    QTest::newRow("plain_names") << "news.example"
                                 << "smtp.example"
                                 << "None"
                                 << "news.example"
                                 << "None"
                                 << "smtp.example";
    QTest::newRow("tls_and_starttls") << "nntps://news.example:563"
                                      << "smtp://smtp.example"
                                      << "TLS"
                                      << "news.example:563"
                                      << "STARTTLS"
                                      << "smtp.example";
    QTest::newRow("mail_over_tls") << "news.example:119"
                                   << "smtps://[::1]:465"
                                   << "None"
                                   << "news.example:119"
                                   << "TLS"
                                   << "[::1]:465";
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
    QCOMPARE(window.find<QPushButton>("BtNewsLogin")->isEnabled(), !newsField.isEmpty());
    window.click("BTOk1");
    QCOMPARE(SetupWindow::configText(), config);
}

void ProviderTest::savesTheChosenSecurity()
{
    SetupWindow window(entriesWithServers("nntps://news.example", "smtps://smtp.example"));
    window.type("ENewsServer", "news.example:119");
    window.find<QComboBox>("CNewsSecurity")->setCurrentIndex(0);
    window.type("ESMTPserver", "smtp.example:587");
    window.focus("CSMTPSecurity");
    // From "TLS" one up to "STARTTLS", by keyboard.
    window.press(Qt::Key_Up);
    QCOMPARE(window.find<QComboBox>("CSMTPSecurity")->currentText(), "STARTTLS");
    window.click("BTOk1");
    QCOMPARE(SetupWindow::configText(), entriesWithServers("news.example:119", "smtp://smtp.example:587"));
}

QString ProviderTest::logInThroughTheDialog(SetupWindow &window)
{
    qputenv("HOME", QByteArray::fromStdString(window.dir.path().string()));
    window.type("ENewsServer", "news.example.test:563");
    window.find<QComboBox>("CNewsSecurity")->setCurrentIndex(1);
    bool hiddenAtFirst = false;
    bool shownWhenTicked = false;
    LoginDialogDriver fill([&](LoginDialog &dialog) {
        QTest::keyClicks(dialog.ELoginUser, QStringLiteral("ann"));
        QTest::keyClicks(dialog.ELoginPassword, QStringLiteral("s3 cret"));
        hiddenAtFirst = dialog.ELoginPassword->echoMode() == QLineEdit::Password;
        dialog.RShowPassword->click();
        shownWhenTicked = dialog.ELoginPassword->echoMode() == QLineEdit::Normal;
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    window.click("BtNewsLogin");
    [&] {
        QVERIFY(fill.opened());
        QVERIFY(hiddenAtFirst);
        QVERIFY(shownWhenTicked);
    }();

    // Opened again, the dialog shows the stored login.
    QString userShown;
    QString passwordShown;
    LoginDialogDriver look([&](LoginDialog &dialog) {
        userShown = dialog.ELoginUser->text();
        passwordShown = dialog.ELoginPassword->text();
        dialog.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    window.click("BtNewsLogin");
    [&] {
        QVERIFY(look.opened());
        QCOMPARE(userShown, "ann");
        QCOMPARE(passwordShown, "s3 cret");
    }();

    // Close writes the server with its scheme, and no password.
    const QString stored = window.find<QLabel>("LLoginStored")->text();
    window.click("BTOk1");
    const std::string config = SetupWindow::configText();
    [&] {
        QCOMPARE(config, entriesWithServers("nntps://news.example.test:563", ""));
        QVERIFY(config.find("s3 cret") == std::string::npos);
    }();
    return stored;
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
    for (const bool leaveTheField : {false, true}) {
        SetupWindow window(entries(""));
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

void ProviderTest::storesTheLoginInNetrcWithoutAKeyring()
{
    SetupWindow window(defaultEntries());
    const QString stored = logInThroughTheDialog(window);
    QCOMPARE(stored,
             "No keyring answered (no D-Bus session bus); the login for news.example.test is stored in ~/.netrc.");
    QCOMPARE(TempDir::readFile(window.dir.path() / ".netrc"),
             "machine news.example.test login ann password \"s3 cret\"\n");
}

void ProviderTest::storesTheLoginInTheKeyring()
{
    SetupWindow window(defaultEntries());
    const QString stored = logInThroughTheDialog(window);
    QCOMPARE(stored, "The login for news.example.test is stored in the desktop's keyring.");
    QVERIFY(!std::filesystem::exists(window.dir.path() / ".netrc"));
    // What the news client finds for the host.
    const std::optional<NetrcLogin> found = findServerLogin(LoginService::News, QStringLiteral("news.example.test"),
                                                            std::chrono::seconds(20));
    QVERIFY(found.has_value());
    QCOMPARE(found->login, "ann");
    QCOMPARE(found->password, "s3 cret");
}

QTEST_MAIN(ProviderTest)
#include "ProviderTest.moc"
