// The mail server's "Log in...": a password, the desktop's online account or a token command,
// kept in vorpa.ini, shown again when the dialog opens and on the line beside the server. The
// desktop's accounts come from a service of the test's own on a private session bus, beside a
// keyring of its own.

#include "setup/LoginDialog.h"
#include "setup/MailLoginChoices.h"
#include "tests/setup/LoginDialogDrivers.h"
#include "tests/setup/SetupWindow.h"
#include "tests/support/OnlineAccountsService.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>

#include <filesystem>
#include <memory>

namespace {

// The built-in settings with the mail server's text and the user's address.
std::string entriesWithMail(std::string_view smtp, std::string_view email)
{
    // Leaves the first entry empty and fixes the remaining ones, so the tests here differ only in
    // the mail server text and the user's address.
    return settingsEntries("", smtp, email, "TRUE", "Hours", "0", "0", "TRUE", "FALSE", "FALSE", "FALSE", "FALSE");
}

using Account = OnlineAccountsService::Account;

// The only account of the three that the dialog offers enabled; in
// offersTheAccountsAddressAndServer its host and SSL flag become the field's "smtp.gmail.com:465"
// with "TLS" once its server is taken.
const Account gmail{.address = "me@gmail.com", .smtpHost = "smtp.gmail.com:465", .smtpSsl = true, .smtpTls = false};
// Accounts of the desktop whose mail the engine cannot sign in to now.
const Account stale{.address = "old@outlook.com", .provider = "Microsoft", .attentionNeeded = true};
// With oauth2 false the dialog lists this account disabled, with a hint to choose Password
// instead.
const Account withPassword{.address = "pw@example.org", .provider = "IMAP and SMTP", .oauth2 = false};

// The choice the dialog shows checked: its button's name.
QString checkedChoice(const MailLoginChoices &choices)
{
    // Takes the first checked button in this fixed order; when none is checked the empty result
    // matches no expected name, so the comparison fails.
    for (const QRadioButton *choice :
         {choices.RLoginPassword, choices.RLoginOnlineAccount, choices.RLoginTokenCommand}) {
        if (choice->isChecked())
            return choice->objectName();
    }
    return {};
}

// Gives one "enabled" or "disabled" per row, in row order, so a whole combo box is compared in one
// QCOMPARE.
QStringList enabledItems(const QComboBox *combo)
{
    QStringList enabled;
    // Relies on the combo box keeping its default QStandardItemModel, whose items carry the
    // enabled flag the dialog sets on each account.
    const auto *items = qobject_cast<const QStandardItemModel *>(combo->model());
    for (int row = 0; row < combo->count(); ++row)
        enabled.append(items->item(row)->isEnabled() ? "enabled" : "disabled");
    return enabled;
}

void clickOk(LoginDialog &dialog)
{
    // Clicks the button box's OK rather than calling accept, so whatever the dialog ties to that
    // button runs as for a user.
    dialog.buttons->button(QDialogButtonBox::Ok)->click();
}

} // namespace

class MailLoginTest : public QObject {
    Q_OBJECT

private slots:
    void savesEachChoiceAndShowsItAgain_data();
    void savesEachChoiceAndShowsItAgain();
    void offersTheAccountsAddressAndServer_data();
    void offersTheAccountsAddressAndServer();
    void disablesTheAccountsWithoutTheService();
    void showsAFailureToWriteInTheErrorBox();
    void showsTheLoginOnTheLine_data();
    void showsTheLoginOnTheLine();
};

void MailLoginTest::savesEachChoiceAndShowsItAgain_data()
{
    QTest::addColumn<QString>("ini"); // vorpa.ini before; "-" for none
    QTest::addColumn<QString>("choice"); // the button clicked
    QTest::addColumn<QString>("command"); // typed as the token command; empty: none typed
    QTest::addColumn<QString>("saved"); // vorpa.ini after OK
    QTest::addColumn<QString>("line");
    // Switching to Password rewrites only the login key; the earlier oauth2-command stays in the
    // file, and the line reports the keyring.
    QTest::newRow("password_keeps_the_command") << "[mail]\nlogin=oauth2-command\noauth2-command=token-helper\n"
                                                << "RLoginPassword"
                                                << ""
                                                << "[mail]\nlogin=password\noauth2-command=token-helper\n"
                                                << "mail login for smtp.gmail.com: stored in the keyring";
    // With no vorpa.ini at first, the typed command is written together with login=oauth2-command.
    QTest::newRow("token_command_typed") << "-"
                                         << "RLoginTokenCommand"
                                         << "token-helper --account me@gmail.com"
                                         << "[mail]\nlogin=oauth2-command\noauth2-command=token-helper --account "
                                            "me@gmail.com\n"
                                         << "mail login for smtp.gmail.com: token command";
    // The comment, the unrelated keys, the blank line and the other section all survive, and login
    // is replaced where it stood instead of being appended.
    QTest::newRow("online_account_keeps_the_other_keys")
        << "# mine\n[mail]\ndelivery=digest\noauth2-command=token-helper\nlogin=password\n\n[notify]\nmailed=true\n"
        << "RLoginOnlineAccount"
        << ""
        << "# mine\n[mail]\ndelivery=digest\noauth2-command=token-helper\nlogin=online-account\n\n[notify]\n"
           "mailed=true\n"
        << "mail login for smtp.gmail.com: online account me@gmail.com";
}

void MailLoginTest::savesEachChoiceAndShowsItAgain()
{
    QFETCH(QString, ini);
    QFETCH(QString, choice);
    QFETCH(QString, command);
    QFETCH(QString, saved);
    QFETCH(QString, line);
    // The service is set up before the window so that the dialog finds the account when it opens.
    OnlineAccountsService service;
    service.setAccounts({gmail});
    // The "-" marker becomes nullopt, so for that row the window starts without any vorpa.ini.
    SetupWindow window(entriesWithMail("smtps://smtp.gmail.com:465", "me@gmail.com"),
                       ini == "-" ? std::nullopt : std::optional(ini.toStdString()));
    bool okWithoutCommand = true;
    // The driver polls for the login dialog that BtSMTPLogin opens and fills it from inside the
    // modal loop, then presses OK.
    LoginDialogDriver fill([&](LoginDialog &dialog) {
        MailLoginChoices &choices = *dialog.mailChoices;
        choices.findChild<QRadioButton *>(choice)->click();
        // A user and password are typed only when the password choice ends up checked.
        if (choices.RLoginPassword->isChecked()) {
            QTest::keyClicks(dialog.ELoginUser, QStringLiteral("me@gmail.com"));
            QTest::keyClicks(dialog.ELoginPassword, QStringLiteral("app password"));
        }
        // The field is cleared before typing so OK's state with an empty command can be recorded
        // first; okWithoutCommand stays true for rows that type nothing.
        if (!command.isEmpty()) {
            choices.ETokenCommand->clear();
            okWithoutCommand = dialog.buttons->button(QDialogButtonBox::Ok)->isEnabled();
            QTest::keyClicks(choices.ETokenCommand, command);
        }
        clickOk(dialog);
    });
    // fill.opened() is checked right after the click, so the dialog must already have been shown
    // and filled by then.
    window.click("BtSMTPLogin");
    QVERIFY(fill.opened());
    // A token command that names no command cannot be taken.
    QCOMPARE(okWithoutCommand, command.isEmpty());
    // The whole file is compared, so any key that is added, dropped or reordered fails the row.
    QCOMPARE(QString::fromStdString(TempDir::readFile(IniSettings::fileName)), saved);
    QCOMPARE(window.find<QLabel>("LSMTPLogin")->text(), line);

    QString shownChoice;
    QString shownCommand;
    QString shownAccount;
    // The second driver only reads what the reopened dialog shows and rejects it, so this pass
    // writes nothing.
    LoginDialogDriver reopen([&](LoginDialog &dialog) {
        shownChoice = checkedChoice(*dialog.mailChoices);
        shownCommand = dialog.mailChoices->ETokenCommand->text();
        shownAccount = dialog.mailChoices->COnlineAccount->currentText();
        dialog.reject();
    });
    window.click("BtSMTPLogin");
    QVERIFY(reopen.opened());
    QCOMPARE(shownChoice, choice);
    // Rows that type no command expect the token-helper that their vorpa.ini already held.
    QCOMPARE(shownCommand, command.isEmpty() ? "token-helper" : command);
    QCOMPARE(shownAccount, "me@gmail.com (Google)");
    // No error box may have appeared during either dialog.
    QVERIFY(window.errors.takeTexts().isEmpty());
}

void MailLoginTest::offersTheAccountsAddressAndServer_data()
{
    QTest::addColumn<QString>("smtp"); // the window's mail server as config.txt keeps it
    QTest::addColumn<QString>("address"); // the window's address
    QTest::addColumn<bool>("useServer"); // RUseAccountServer left ticked
    QTest::addColumn<QString>("note"); // LOnlineAccountNote; empty when hidden
    QTest::addColumn<QString>("serverOffer"); // RUseAccountServer's text; empty when hidden
    QTest::addColumn<QString>("field"); // the mail server's field after OK
    QTest::addColumn<QString>("security"); // and the security box beside it
    QTest::addColumn<QString>("config"); // config.txt after Close
    // The note names the account's address, since the window's address is replaced by it on OK.
    const QString addressNote = "Your e-mail address will become the account's: me@gmail.com.";
    const QString serverOffer = "Use the account's mail server smtps://smtp.gmail.com:465";
    // Both server and address differ from the account's, so both are taken; the account's SSL flag
    // turns into "TLS" in the security box.
    QTest::newRow("both_taken") << "smtp.example.net" << "you@example.net" << true << addressNote << serverOffer
                                << "smtp.gmail.com:465"
                                << "TLS"
                                << QString::fromStdString(
                                       entriesWithMail("smtps://smtp.gmail.com:465", "me@gmail.com"));
    QTest::newRow("server_declined") << "smtp://smtp.example.net:587" << "" << false << addressNote << serverOffer
                                     << "smtp.example.net:587"
                                     << "STARTTLS"
                                     << QString::fromStdString(
                                            entriesWithMail("smtp://smtp.example.net:587", "me@gmail.com"));
    QTest::newRow("already_the_accounts")
        << "smtps://smtp.gmail.com:465" << "ME@gmail.com" << true << "" << "" << "smtp.gmail.com:465" << "TLS"
        << QString::fromStdString(entriesWithMail("smtps://smtp.gmail.com:465", "ME@gmail.com"));
}

void MailLoginTest::offersTheAccountsAddressAndServer()
{
    QFETCH(QString, smtp);
    QFETCH(QString, address);
    QFETCH(bool, useServer);
    QFETCH(QString, note);
    QFETCH(QString, serverOffer);
    QFETCH(QString, field);
    QFETCH(QString, security);
    QFETCH(QString, config);
    OnlineAccountsService service;
    // The order puts the two unusable accounts first, so the expected selection of index 2 shows
    // that the dialog skips to the first enabled entry.
    service.setAccounts({stale, withPassword, gmail});
    SetupWindow window(entriesWithMail(smtp.toStdString(), address.toStdString()));
    QStringList items;
    QStringList enabled;
    int chosen = -1;
    QString shownNote;
    QString shownOffer;
    LoginDialogDriver fill([&](LoginDialog &dialog) {
        MailLoginChoices &choices = *dialog.mailChoices;
        choices.RLoginOnlineAccount->click();
        items = itemTexts(choices.COnlineAccount);
        enabled = enabledItems(choices.COnlineAccount);
        chosen = choices.COnlineAccount->currentIndex();
        shownNote = choices.LOnlineAccountNote->isVisible() ? choices.LOnlineAccountNote->text() : QString();
        shownOffer = choices.RUseAccountServer->isVisible() ? choices.RUseAccountServer->text() : QString();
        if (!useServer)
            choices.RUseAccountServer->click();
        clickOk(dialog);
    });
    window.click("BtSMTPLogin");
    QVERIFY(fill.opened());
    QCOMPARE(items, (QStringList{"old@outlook.com (Microsoft): sign in to it again in the desktop's Online Accounts "
                                 "settings first",
                                 "pw@example.org (IMAP and SMTP): signs in with a password, not OAuth2: choose "
                                 "Password for it",
                                 "me@gmail.com (Google)"}));
    QCOMPARE(enabled, (QStringList{"disabled", "disabled", "enabled"}));
    QCOMPARE(chosen, 2);
    QCOMPARE(shownNote, note);
    QCOMPARE(shownOffer, serverOffer);
    QCOMPARE(window.find<QLineEdit>("ESMTPserver")->text(), field);
    QCOMPARE(window.find<QComboBox>("CSMTPSecurity")->currentText(), security);
    // BTOk1 writes config.txt; it must hold the server and address that the dialog put into the
    // window.
    window.click("BTOk1");
    QCOMPARE(QString::fromStdString(SetupWindow::configText()), config);
    QVERIFY(window.errors.takeTexts().isEmpty());
}

void MailLoginTest::disablesTheAccountsWithoutTheService()
{
    // vorpa.ini names the online account, but no service answers on the bus now: the choice
    // stays as it is, and cannot be made again once left.
    SetupWindow window(entriesWithMail("smtp.example.net", "me@gmail.com"), "[mail]\nlogin=online-account\n");
    // Each flag starts opposite to what is expected, so a driver that never ran fails the checks
    // below.
    bool checked = false;
    bool enabled = true;
    bool listShown = true;
    QString note;
    LoginDialogDriver fill([&](LoginDialog &dialog) {
        MailLoginChoices &choices = *dialog.mailChoices;
        checked = choices.RLoginOnlineAccount->isChecked();
        enabled = choices.RLoginOnlineAccount->isEnabled();
        listShown = choices.COnlineAccount->isVisible();
        note = choices.LOnlineAccountNote->isVisible() ? choices.LOnlineAccountNote->text() : QString();
        clickOk(dialog);
    });
    window.click("BtSMTPLogin");
    QVERIFY(fill.opened());
    QVERIFY(checked);
    QVERIFY(!enabled);
    QVERIFY(!listShown);
    QVERIFY2(note.startsWith("the desktop's online accounts do not answer: "), qPrintable(note));
    // OK keeps login=online-account and writes an empty oauth2-command key beside it.
    QCOMPARE(TempDir::readFile(IniSettings::fileName), "[mail]\nlogin=online-account\noauth2-command=\n");
    // No account answered, so the address is left as it was.
    QCOMPARE(window.find<QLineEdit>("EEmailadres")->text(), "me@gmail.com");
}

void MailLoginTest::showsAFailureToWriteInTheErrorBox()
{
    OnlineAccountsService service;
    service.setAccounts({gmail});
    SetupWindow window(entriesWithMail("smtp.example.net", "you@example.net"));
    // A folder where vorpa.ini should be: it cannot be written.
    std::filesystem::create_directory(IniSettings::fileName);
    LoginDialogDriver fill([&](LoginDialog &dialog) {
        dialog.mailChoices->RLoginOnlineAccount->click();
        clickOk(dialog);
    });
    window.click("BtSMTPLogin");
    QVERIFY(fill.opened());
    // Exactly one error box is expected, and its text reports that vorpa.ini cannot be read,
    // because the directory stands in its place.
    const QStringList errors = window.errors.takeTexts();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.front().startsWith("cannot read vorpa.ini: "), qPrintable(errors.front()));
    // Nothing of the choice was taken.
    QCOMPARE(window.find<QLineEdit>("EEmailadres")->text(), "you@example.net");
    QCOMPARE(window.find<QLineEdit>("ESMTPserver")->text(), "smtp.example.net");
    // The label is polled rather than read once, and it must still report no login for the old
    // server.
    QTRY_COMPARE(window.find<QLabel>("LSMTPLogin")->text(), "mail login for smtp.example.net: none");
}

void MailLoginTest::showsTheLoginOnTheLine_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("lineForAnotherAddress"); // once the address is "new@example.org"
    // The line names the host without the ":587" given in the settings.
    const QString prefix = "mail login for smtp.example.test: ";
    // With login=password the line reads "none" in this test, both before and after the address
    // changes.
    QTest::newRow("password") << "[mail]\nlogin=password\noauth2-command=token-helper\n"
                              << "me@example.org" << prefix + "none" << prefix + "none";
    QTest::newRow("online_account") << "[mail]\nlogin=online-account\n"
                                    << "me@example.org" << prefix + "online account me@example.org"
                                    << prefix + "online account new@example.org";
    // An empty address is named as such; once an address is typed, the line follows it.
    QTest::newRow("online_account_without_an_address")
        << "[mail]\nlogin=online-account\n"
        << "" << prefix + "online account of your e-mail address, which is empty"
        << prefix + "online account new@example.org";
    // With no login key but a command present, the line reports the token command.
    QTest::newRow("token_command") << "[mail]\noauth2-command=token-helper\n"
                                   << "me@example.org" << prefix + "token command" << prefix + "token command";
    // login=oauth2-command without any command is shown as "none", the same as a password.
    QTest::newRow("token_command_without_a_command_is_the_password")
        << "[mail]\nlogin=oauth2-command\n"
        << "me@example.org" << prefix + "none" << prefix + "none";
}

void MailLoginTest::showsTheLoginOnTheLine()
{
    QFETCH(QString, ini);
    QFETCH(QString, address);
    QFETCH(QString, line);
    QFETCH(QString, lineForAnotherAddress);
    // Every row here passes its ini text, so each window starts with a vorpa.ini.
    SetupWindow window(entriesWithMail("smtp.example.test:587", address.toStdString()), ini.toStdString());
    QTRY_COMPARE(window.find<QLabel>("LSMTPLogin")->text(), line);
    // Typing a new address must update the line without reopening the dialog.
    window.type("EEmailadres", "new@example.org");
    QTRY_COMPARE(window.find<QLabel>("LSMTPLogin")->text(), lineForAnotherAddress);
}

QTEST_MAIN(MailLoginTest)
#include "MailLoginTest.moc"
