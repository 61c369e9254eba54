#include "setup/ConnectionPage.h"

#include "config/AnsiText.h"
#include "config/TimeUnits.h"
#include "enginefiles/IniSettings.h"
#include "oauth/OnlineAccounts.h"
#include "setup/AnsiValidator.h"
#include "setup/EngineStatusLine.h"
#include "setup/ErrorBox.h"
#include "setup/LoginDialog.h"
#include "setup/MailLoginChoices.h"
#include "setup/Named.h"
#include "setup/NumberField.h"
#include "setup/ServerSecurity.h"
#include "setup/WidgetText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long after the last change of a server's name its login line is read again.
constexpr int loginLookupDelayMs = 400;
// The desktop's online accounts are listed as the mail server's "Log in..." opens: a service
// that does not answer holds the window up no longer than this.
constexpr std::chrono::milliseconds onlineAccountsListWait{5000};

// What "Start filter now!" leads to with "Connect every" AMOUNT UNIT, read as the engine reads
// "#TIJD": empty or 0 is one pass.
QString startHint(const QString &amount, const QString &unit)
{
    const QString text = amount.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool number = text.isEmpty();
    const double value = number ? 0 : text.toDouble(&number);
    if (!number || value < 0)
        return QStringLiteral("\"Connect every\" must be a number of 0 or more: the engine will not start with "
                              "\"%1\".")
            .arg(amount);
    if (value == 0) {
        return QStringLiteral("With \"Connect every\" 0, \"Start filter now!\" makes one pass and the engine "
                              "ends. To keep it filtering, set an interval, or let the package's timer start a "
                              "pass every 30 minutes: systemctl --user enable --now vorpa-filter-pass.timer");
    }
    return QStringLiteral("\"Start filter now!\" starts the engine: it connects every %1 %2 until you log out or "
                          "press \"Stop filter\".")
        .arg(amount.trimmed(), unit);
}

} // namespace

ConnectionPage::ConnectionPage()
    : SetupPage(1)
    , GroupBox1(named<QGroupBox>("GroupBox1", QStringLiteral("Servers")))
    , Label1(named<QLabel>("Label1", QStringLiteral("News Server")))
    , ENewsServer(named<QLineEdit>("ENewsServer"))
    , Label2(named<QLabel>("Label2", QStringLiteral("SMTP (mail) server")))
    , ESMTPserver(named<QLineEdit>("ESMTPserver"))
    , Label3(named<QLabel>("Label3", QStringLiteral("Your E-mail adress")))
    , EEmailadres(named<QLineEdit>("EEmailadres"))
    , CNewsSecurity(named<QComboBox>("CNewsSecurity"))
    , BtNewsLogin(named<QPushButton>("BtNewsLogin", QStringLiteral("Log in...")))
    , CSMTPSecurity(named<QComboBox>("CSMTPSecurity"))
    , BtSMTPLogin(named<QPushButton>("BtSMTPLogin", QStringLiteral("Log in...")))
    , LNewsLogin(named<QLabel>("LNewsLogin"))
    , LSMTPLogin(named<QLabel>("LSMTPLogin"))
    , BtTestSettings(named<QPushButton>("BtTestSettings", QStringLiteral("Test settings")))
    , GroupBox2(named<QGroupBox>("GroupBox2", QStringLiteral("Connection")))
    , RConnectStartup(named<QCheckBox>("RConnectStartup", QStringLiteral(" Connect at startup")))
    , Label4(named<QLabel>("Label4", QStringLiteral("Connect every ")))
    , Eamount(named<NumberField>("Eamount"))
    , CTijdsEenheid(named<QComboBox>("CTijdsEenheid"))
    , BTStartFilter(named<QPushButton>("BTStartFilter", QStringLiteral("Start filter now!")))
    , LStartHint(named<QLabel>("LStartHint"))
    , engineStatus(new EngineStatusLine)
{
    // No server or address is assumed: the fields start empty and show what belongs in them.
    ENewsServer->setPlaceholderText(QStringLiteral("news.example.net"));
    ESMTPserver->setPlaceholderText(QStringLiteral("smtp.example.net"));
    EEmailadres->setPlaceholderText(QStringLiteral("you@example.net"));
    for (QLineEdit *field : {ENewsServer, ESMTPserver, EEmailadres})
        field->setValidator(new AnsiValidator(field));
    Label1->setBuddy(ENewsServer);
    Label2->setBuddy(ESMTPserver);
    Label3->setBuddy(EEmailadres);

    // Beside each server: how it is reached (kept in the server's text as its scheme) and its
    // login (kept in the keyring, never in config.txt).
    CNewsSecurity->addItem(QStringLiteral("None"), int(ServerSecurity::None));
    CNewsSecurity->addItem(QStringLiteral("TLS"), int(ServerSecurity::Tls));
    CSMTPSecurity->addItem(QStringLiteral("None"), int(ServerSecurity::None));
    CSMTPSecurity->addItem(QStringLiteral("STARTTLS"), int(ServerSecurity::StartTls));
    CSMTPSecurity->addItem(QStringLiteral("TLS"), int(ServerSecurity::Tls));
    // Both boxes as wide as the wider, so that the two server fields line up.
    CNewsSecurity->setMinimumWidth(CSMTPSecurity->sizeHint().width());
    CNewsSecurity->setAccessibleName(QStringLiteral("News server security"));
    CSMTPSecurity->setAccessibleName(QStringLiteral("Mail server security"));
    BtNewsLogin->setAccessibleName(QStringLiteral("Log in to the news server"));
    BtSMTPLogin->setAccessibleName(QStringLiteral("Log in to the mail server"));
    for (const LoginService service : {LoginService::News, LoginService::Mail}) {
        loginLine(service)->setWordWrap(true);
        // The line follows the server's name once the user pauses, so that typing a name does
        // not ask the keyring at every key; loading the settings sets it the same way.
        auto *lookup = new QTimer(this);
        lookup->setSingleShot(true);
        lookup->setInterval(loginLookupDelayMs);
        QObject::connect(lookup, &QTimer::timeout, this, [this, service] { showLoginPlace(service); });
        QObject::connect(serverField(service), &QLineEdit::textChanged, lookup, qOverload<>(&QTimer::start));
        // The mail login of an online account is the account of the address.
        if (service == LoginService::Mail)
            QObject::connect(EEmailadres, &QLineEdit::textChanged, lookup, qOverload<>(&QTimer::start));
        QObject::connect(serverField(service), &QLineEdit::editingFinished, this,
                         [this, service] { takeTypedScheme(service); });
    }
    auto serverRow = [](QLineEdit *field, QComboBox *security, QPushButton *login) {
        login->setEnabled(false);
        QObject::connect(field, &QLineEdit::textChanged, login,
                         [login](const QString &text) { login->setEnabled(!text.trimmed().isEmpty()); });
        auto *row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(security);
        row->addWidget(login);
        return row;
    };
    QObject::connect(BtNewsLogin, &QPushButton::clicked, this, [this] { logIn(LoginService::News); });
    QObject::connect(BtSMTPLogin, &QPushButton::clicked, this, [this] { logIn(LoginService::Mail); });

    auto *servers = new QFormLayout(GroupBox1);
    servers->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    servers->addRow(Label1, serverRow(ENewsServer, CNewsSecurity, BtNewsLogin));
    servers->addRow(Label2, serverRow(ESMTPserver, CSMTPSecurity, BtSMTPLogin));
    servers->addRow(Label3, EEmailadres);
    auto *logins = new QVBoxLayout;
    logins->addWidget(LNewsLogin);
    logins->addWidget(LSMTPLogin);
    // In a widget of its own: the form gives a wrapped text the height it needs on a widget's
    // row, not on a layout's.
    auto *testRow = new QWidget;
    auto *test = new QHBoxLayout(testRow);
    test->setContentsMargins(0, 0, 0, 0);
    test->addLayout(logins, 1);
    test->addWidget(BtTestSettings);
    servers->addRow(testRow);

    RConnectStartup->setChecked(true);
    Eamount->setText(QStringLiteral("0"));
    // Any text may stand in the unit box; it is saved as the word itself.
    CTijdsEenheid->setEditable(true);
    CTijdsEenheid->setInsertPolicy(QComboBox::NoInsert);
    CTijdsEenheid->setCompleter(nullptr);
    CTijdsEenheid->setValidator(new AnsiValidator(CTijdsEenheid));
    for (const TimeUnit &unit : timeUnits)
        CTijdsEenheid->addItem(QString::fromLatin1(unit.name.data(), qsizetype(unit.name.size())));
    CTijdsEenheid->setCurrentIndex(1);
    Label4->setBuddy(Eamount);
    CTijdsEenheid->setAccessibleName(QStringLiteral("Unit of the interval"));

    auto *every = new QHBoxLayout;
    every->addWidget(Label4);
    every->addWidget(Eamount);
    every->addWidget(CTijdsEenheid);
    every->addStretch();
    auto *connection = new QVBoxLayout(GroupBox2);
    connection->addWidget(RConnectStartup);
    connection->addLayout(every);

    auto *content = new QVBoxLayout;
    content->addWidget(GroupBox1);
    content->addWidget(GroupBox2);
    content->addWidget(engineStatus);
    content->addStretch();
    // Just above "Start filter now!", and changing with the interval.
    LStartHint->setWordWrap(true);
    LStartHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(LStartHint);
    QObject::connect(Eamount->textField(), &QLineEdit::textChanged, this, [this] { showStartHint(); });
    QObject::connect(CTijdsEenheid, &QComboBox::currentTextChanged, this, [this] { showStartHint(); });
    showStartHint();
    setContent(content, BTStartFilter);
}

void ConnectionPage::showStartHint()
{
    LStartHint->setText(startHint(Eamount->textField()->text(), CTijdsEenheid->currentText()));
}

QComboBox *ConnectionPage::securityBox(LoginService service) const
{
    return service == LoginService::News ? CNewsSecurity : CSMTPSecurity;
}

QLineEdit *ConnectionPage::serverField(LoginService service) const
{
    return service == LoginService::News ? ENewsServer : ESMTPserver;
}

void ConnectionPage::takeTypedScheme(LoginService service)
{
    QLineEdit *field = serverField(service);
    const QString typed = field->text().trimmed();
    // Schemes are ASCII: the rest of the text need not be storable to find one.
    const std::optional<ServerSecurity> security = typedSecurity(service, typed.toLatin1().toStdString());
    if (!security)
        return;
    QComboBox *box = securityBox(service);
    box->setCurrentIndex(box->findData(int(*security)));
    // "nntp://" stays in the field, as a config.txt that holds it shows it.
    if (*security != ServerSecurity::None)
        field->setText(typed.mid(typed.indexOf(QLatin1String("://")) + 3));
}

QString ConnectionPage::loginHost(LoginService service) const
{
    // The engine reads the host from config.txt's bytes as Latin-1, and looks its login up so.
    return QString::fromLatin1(hostOfAddress(ansiText(serverField(service)->text().trimmed())));
}

QLabel *ConnectionPage::loginLine(LoginService service) const
{
    return service == LoginService::News ? LNewsLogin : LSMTPLogin;
}

void ConnectionPage::setLoginLine(LoginService service, const QString &place)
{
    const QString host = loginHost(service);
    const QString kind = service == LoginService::News ? QStringLiteral("news") : QStringLiteral("mail");
    loginLine(service)->setText(host.isEmpty() ? QString()
                                               : QStringLiteral("%1 login for %2: %3").arg(kind, host, place));
}

void ConnectionPage::showLoginPlace(LoginService service)
{
    const QString host = loginHost(service);
    setLoginLine(service,
                 host.isEmpty() ? QString() : LoginDialog::storedLoginPlace(service, host, EEmailadres->text()));
}

QString ConnectionPage::mailServerText() const
{
    const auto security = ServerSecurity(CSMTPSecurity->currentData().toInt());
    return fromAnsi(serverText(LoginService::Mail, security, ansiText(ESMTPserver->text().trimmed())));
}

bool ConnectionPage::keepMailLogin(const MailLoginChoices &choices)
{
    bool kept = false;
    runCommand(this, [&] {
        if (const std::optional<QString> failure = IniSettings::saveMailLogin(
                QString::fromLatin1(IniSettings::fileName), choices.chosenLogin()))
            throw std::runtime_error(failure->toStdString());
        kept = true;
    });
    if (!kept)
        return false;
    const OnlineAccountOffer offer = choices.chosenOffer();
    if (!offer.address.isEmpty())
        EEmailadres->setText(offer.address);
    if (!offer.server.isEmpty()) {
        ESMTPserver->setText(offer.server);
        takeTypedScheme(LoginService::Mail);
    }
    return true;
}

void ConnectionPage::logIn(LoginService service)
{
    const QString host = loginHost(service);
    LoginDialog dialog(service, host, this);
    dialog.showStoredLogin();
    if (dialog.mailChoices) {
        dialog.mailChoices->showMailLogin(IniSettings::read(QString::fromLatin1(IniSettings::fileName)).mailLogin,
                                          listOnlineMailAccounts(onlineAccountsListWait), EEmailadres->text(),
                                          mailServerText());
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (dialog.mailChoices) {
        if (!keepMailLogin(*dialog.mailChoices))
            return;
        if (dialog.mailChoices->chosenLogin().kind != IniSettings::LoginKind::Password) {
            showLoginPlace(service);
            return;
        }
    }
    const StoredLogin stored = dialog.storeLogin();
    switch (stored.place) {
    case StoredLogin::Place::Keyring:
    case StoredLogin::Place::Netrc:
        showLoginPlace(service);
        return;
    case StoredLogin::Place::Declined:
        setLoginLine(
            service,
            QStringLiteral("not stored: no keyring answered (%1), and you kept it out of ~/.netrc").arg(stored.reason));
        return;
    case StoredLogin::Place::Nowhere:
        break;
    }
    setLoginLine(service, QStringLiteral("not stored: %1").arg(stored.reason));
}
