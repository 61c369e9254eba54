#include "setup/LoginDialog.h"

#include "keyring/ServerLogin.h"
#include "setup/Named.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// The user may have to unlock the keyring in the desktop's own prompt first.
constexpr std::chrono::milliseconds attendedKeyringWait{60000};

} // namespace

LoginDialog::LoginDialog(LoginService service, const QString &host, QWidget *parent)
    : QDialog(parent)
    , LLoginServer(named<QLabel>("LLoginServer"))
    , ELoginUser(named<QLineEdit>("ELoginUser"))
    , ELoginPassword(named<QLineEdit>("ELoginPassword"))
    , RShowPassword(named<QCheckBox>("RShowPassword", QStringLiteral("Show password")))
    , buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel))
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

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("&User name"), ELoginUser);
    fields->addRow(QStringLiteral("&Password"), ELoginPassword);
    fields->addRow(QString(), RShowPassword);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LLoginServer);
    layout->addLayout(fields);
    layout->addWidget(buttons);
}

void LoginDialog::showStoredLogin()
{
    std::optional<NetrcLogin> stored = findServerLogin(m_service, m_host, attendedKeyringWait);
    if (!stored)
        return;
    ELoginUser->setText(stored->login);
    ELoginPassword->setText(stored->password);
    stored->password.fill(QChar(0));
}

QString LoginDialog::storeLogin() const
{
    const StoredLogin stored = storeServerLogin(m_service, m_host, ELoginUser->text(), ELoginPassword->text(),
                                                attendedKeyringWait);
    switch (stored.place) {
    case StoredLogin::Place::Keyring:
        return QStringLiteral("The login for %1 is stored in the desktop's keyring.").arg(m_host);
    case StoredLogin::Place::Netrc:
        return QStringLiteral("No keyring answered (%1); the login for %2 is stored in ~/.netrc.")
            .arg(stored.reason, m_host);
    case StoredLogin::Place::Nowhere:
        break;
    }
    return QStringLiteral("The login for %1 could not be stored: %2").arg(m_host, stored.reason);
}
