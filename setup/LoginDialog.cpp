/*
 * Builds the login dialog for one server and ties it to the keyring functions. storedLoginPlace
 * describes where a login is kept without opening the dialog. showStoredLogin fills in the user
 * name from the store. storeLogin writes the fields back through storeServerLogin. For the mail
 * server, the fields sit inside MailLoginChoices' password section and OK follows that widget's
 * completeness. A password read from the store is wiped as soon as it has been used.
 */
#include "setup/LoginDialog.h"

#include "enginefiles/IniSettings.h"
#include "keyring/ServerLogin.h"
#include "setup/MailLoginChoices.h"
#include "setup/Named.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The user may have to unlock the keyring in the desktop's own prompt first.
constexpr std::chrono::milliseconds attendedKeyringWait{60000};
// The line beside the servers is read as the window opens and as a server's name changes: a
// keyring that does not answer holds the window up no longer than this.
constexpr std::chrono::milliseconds lineKeyringWait{5000};

} // namespace

LoginDialog::LoginDialog(LoginService service, const QString &host, QWidget *parent)
    : QDialog(parent)
    , LLoginServer(named<QLabel>("LLoginServer"))
    , ELoginUser(named<QLineEdit>("ELoginUser"))
    , ELoginPassword(named<QLineEdit>("ELoginPassword"))
    , RShowPassword(named<QCheckBox>("RShowPassword", QStringLiteral("Show password")))
    , buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel))
    , mailChoices(service == LoginService::Mail ? new MailLoginChoices : nullptr)
    , m_service(service)
    , m_host(host)
{
    setObjectName(QStringLiteral("LoginDialog"));
    const QString kind = service == LoginService::News ? QStringLiteral("news server") : QStringLiteral("mail server");
    setWindowTitle(QStringLiteral("Log in to %1").arg(host));
    LLoginServer->setText(QStringLiteral("Login for the %1 %2").arg(kind, host));
    LLoginServer->setWordWrap(true);
    ELoginUser->setAccessibleName(QStringLiteral("User name"));
    ELoginPassword->setAccessibleName(QStringLiteral("Password"));
    ELoginPassword->setEchoMode(QLineEdit::Password);
    QObject::connect(RShowPassword, &QCheckBox::toggled, ELoginPassword, [this](bool shown) {
        ELoginPassword->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The mail server's choices hold the fields under "Password".
    QWidget *passwordFields = mailChoices ? mailChoices->passwordFields : new QWidget;
    // For the mail server this is the widget of the Password choice, so the fields appear under
    // that choice; otherwise it is a new widget placed directly in the dialog.
    auto *fields = new QFormLayout(passwordFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addRow(QStringLiteral("&User name"), ELoginUser);
    fields->addRow(QStringLiteral("&Password"), ELoginPassword);
    fields->addRow(QString(), RShowPassword);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LLoginServer);
    layout->addWidget(mailChoices ? static_cast<QWidget *>(mailChoices) : passwordFields);
    layout->addWidget(buttons);
    if (mailChoices) {
        // OK is enabled from the start and changes only when the choices signal completeChanged.
        QObject::connect(mailChoices, &MailLoginChoices::completeChanged, buttons->button(QDialogButtonBox::Ok),
                         &QPushButton::setEnabled);
    }
}

QString LoginDialog::storedLoginPlace(LoginService service, const QString &host, const QString &address)
{
    if (service == LoginService::Mail) {
        // vorpa.ini is read on each call. Only the Password kind goes on to look the login up in
        // the keyring or ~/.netrc.
        switch (IniSettings::read(QString::fromLatin1(IniSettings::fileName)).mailLogin.kind) {
        case IniSettings::LoginKind::Password:
            break;
        case IniSettings::LoginKind::OnlineAccount:
            // The engine asks for the account whose address is the sender's.
            return address.trimmed().isEmpty() ? QStringLiteral("online account of your e-mail address, which is empty")
                                               : QStringLiteral("online account %1").arg(address.trimmed());
        case IniSettings::LoginKind::TokenCommand:
            return QStringLiteral("token command");
        }
    }
    // This call is bounded by lineKeyringWait, since it runs while the window opens or a server's
    // name is typed.
    std::optional<NetrcLogin> stored = findServerLogin(service, host, lineKeyringWait);
    if (!stored)
        return QStringLiteral("none");
    // Only where the login is kept is needed here, not the password.
    wipeSecret(stored->password);
    // A place other than that of a default NetrcLogin means the login did not come from ~/.netrc.
    if (stored->place != NetrcLogin().place)
        return QStringLiteral("stored in the keyring");
    return stored->readableByOthers ? QStringLiteral("in ~/.netrc, readable by others too: chmod 600 ~/.netrc")
                                    : QStringLiteral("in ~/.netrc, readable only by you");
}

void LoginDialog::showStoredLogin()
{
    // This waits up to attendedKeyringWait, since the user may first have to unlock the keyring.
    std::optional<NetrcLogin> stored = findServerLogin(m_service, m_host, attendedKeyringWait);
    if (!stored)
        return;
    ELoginUser->setText(stored->login);
    ELoginUser->selectAll();
    ELoginUser->setFocus();
    // Only whether a password exists is kept; the password itself is wiped at once and fetched
    // again by storeLogin.
    m_passwordStored = !stored->password.isEmpty();
    wipeSecret(stored->password);
    if (m_passwordStored)
        ELoginPassword->setPlaceholderText(QStringLiteral("stored; type to replace"));
}

StoredLogin LoginDialog::storeLogin() const
{
    QString password = ELoginPassword->text();
    // An empty field with a stored password means "keep it", so the password is fetched again
    // rather than stored as empty.
    if (password.isEmpty() && m_passwordStored) {
        if (std::optional<NetrcLogin> stored = findServerLogin(m_service, m_host, attendedKeyringWait))
            password = std::move(stored->password);
    }
    QWidget *window = parentWidget();
    // This is handed to storeServerLogin, which asks it before writing ~/.netrc. No is the default
    // button, so pressing Enter does not write the file.
    const NetrcConsent askForNetrc = [window](const QString &question) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Store the password in ~/.netrc?"), question,
                        QMessageBox::Yes | QMessageBox::No, window);
        box.setObjectName(QStringLiteral("NetrcQuestion"));
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    StoredLogin stored = storeServerLogin(m_service, m_host, ELoginUser->text(), password, attendedKeyringWait,
                                          askForNetrc);
    // The local copy of the password is wiped whether or not storing succeeded.
    wipeSecret(password);
    return stored;
}
