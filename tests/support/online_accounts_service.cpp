// A desktop online accounts service of the tests' own: org.gnome.OnlineAccounts on the session
// bus (a private one, dbus-run-session's), with the object manager at /org/gnome/OnlineAccounts
// and one account object per account of ACCOUNTS, answering GetManagedObjects,
// Account.EnsureCredentials and OAuth2Based.GetAccessToken as GNOME Online Accounts does. Each
// GetAccessToken appends the account's address to TOKENS_ASKED as one line.
//   online_accounts_service ACCOUNTS TOKENS_ASKED
//
// ACCOUNTS is read again at every call, so a test can change the answers while the service
// runs. Its lines are KEY=VALUE; "delay-ms=N" (before "[account]") holds back every answer N
// milliseconds; each "[account]" starts an account, whose keys are
//   address, provider, smtp-host, smtp-user    texts of its properties
//   mail, oauth2, smtp, smtp-ssl, smtp-tls      "yes" or "no": whether it has the Mail and
//                                               OAuth2Based interfaces, SmtpSupported, SmtpUseSsl,
//                                               SmtpUseTls
//   attention                                   "yes": AttentionNeeded, and EnsureCredentials
//                                               fails with NotAuthorized
//   token                                       what GetAccessToken answers, unless
//   error                                       "NAME MESSAGE": the D-Bus error it answers instead

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMap>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <vector>

namespace {

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

const QString managerPath = QStringLiteral("/org/gnome/OnlineAccounts");
const QString accountsPath = QStringLiteral("/org/gnome/OnlineAccounts/Accounts/account_");
const QString accountInterface = QStringLiteral("org.gnome.OnlineAccounts.Account");
const QString mailInterface = QStringLiteral("org.gnome.OnlineAccounts.Mail");
const QString oauth2Interface = QStringLiteral("org.gnome.OnlineAccounts.OAuth2Based");

using Account = QMap<QString, QString>;

struct Answers {
    int delayMs = 0;
    std::vector<Account> accounts;
};

Answers readAnswers(const QString &fileName)
{
    Answers answers;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return answers;
    for (const QByteArray &bytes : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(bytes);
        if (line == QLatin1String("[account]")) {
            answers.accounts.emplace_back();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1);
        if (answers.accounts.empty() && key == QLatin1String("delay-ms"))
            answers.delayMs = value.toInt();
        else if (!answers.accounts.empty())
            answers.accounts.back().insert(key, value);
    }
    return answers;
}

bool flag(const Account &account, const char *key, bool otherwise)
{
    const QString value = account.value(QLatin1String(key));
    return value.isEmpty() ? otherwise : value == QLatin1String("yes");
}

// Account paths count from 1, two digits, so that their order is the file's.
QString accountPath(std::size_t index)
{
    return accountsPath + QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

InterfaceProperties interfacesOf(const Account &account)
{
    InterfaceProperties interfaces;
    interfaces.insert(accountInterface,
                      {{QStringLiteral("ProviderName"), account.value(QStringLiteral("provider"))},
                       {QStringLiteral("PresentationIdentity"), account.value(QStringLiteral("address"))},
                       {QStringLiteral("AttentionNeeded"), flag(account, "attention", false)}});
    if (flag(account, "mail", true))
        interfaces.insert(mailInterface,
                          {{QStringLiteral("EmailAddress"), account.value(QStringLiteral("address"))},
                           {QStringLiteral("SmtpSupported"), flag(account, "smtp", true)},
                           {QStringLiteral("SmtpHost"), account.value(QStringLiteral("smtp-host"))},
                           {QStringLiteral("SmtpUseSsl"), flag(account, "smtp-ssl", false)},
                           {QStringLiteral("SmtpUseTls"), flag(account, "smtp-tls", true)},
                           {QStringLiteral("SmtpUserName"), account.value(QStringLiteral("smtp-user"))}});
    if (flag(account, "oauth2", true))
        interfaces.insert(oauth2Interface, {{QStringLiteral("ClientId"), QStringLiteral("vorpa-test")}});
    return interfaces;
}

class OnlineAccountsObjects : public QDBusVirtualObject {
public:
    OnlineAccountsObjects(QString accountsFile, QString tokensAskedFile)
        : m_accountsFile(std::move(accountsFile))
        , m_tokensAskedFile(std::move(tokensAskedFile))
    {
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const Answers answers = readAnswers(m_accountsFile);
        const QDBusMessage reply = answer(message, answers.accounts);
        QTimer::singleShot(answers.delayMs, [connection, reply] { connection.send(reply); });
        return true;
    }

private:
    QDBusMessage answer(const QDBusMessage &message, const std::vector<Account> &accounts) const
    {
        const QString method = message.interface() + QLatin1Char('.') + message.member();
        if (message.path() == managerPath
            && method == QLatin1String("org.freedesktop.DBus.ObjectManager.GetManagedObjects")) {
            ManagedObjects objects;
            for (std::size_t index = 0; index < accounts.size(); ++index)
                objects.insert(QDBusObjectPath(accountPath(index)), interfacesOf(accounts[index]));
            return message.createReply(QVariant::fromValue(objects));
        }
        for (std::size_t index = 0; index < accounts.size(); ++index) {
            if (message.path() != accountPath(index))
                continue;
            const Account &account = accounts[index];
            if (method == accountInterface + QStringLiteral(".EnsureCredentials")) {
                if (flag(account, "attention", false))
                    return message.createErrorReply(QStringLiteral("org.gnome.OnlineAccounts.Error.NotAuthorized"),
                                                    QStringLiteral("Authorization expired"));
                return message.createReply(3600);
            }
            if (method == oauth2Interface + QStringLiteral(".GetAccessToken") && flag(account, "oauth2", true))
                return accessToken(message, account);
        }
        return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method: ") + method);
    }

    QDBusMessage accessToken(const QDBusMessage &message, const Account &account) const
    {
        QFile asked(m_tokensAskedFile);
        if (asked.open(QIODevice::Append))
            asked.write(account.value(QStringLiteral("address")).toUtf8() + '\n');
        const QString error = account.value(QStringLiteral("error"));
        if (!error.isEmpty()) {
            const qsizetype space = error.indexOf(QLatin1Char(' '));
            return message.createErrorReply(error.left(space), space < 0 ? QString() : error.mid(space + 1));
        }
        return message.createReply({account.value(QStringLiteral("token")), 3600});
    }

    QString m_accountsFile;
    QString m_tokensAskedFile;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: online_accounts_service ACCOUNTS TOKENS_ASKED\n");
        return 2;
    }
    qDBusRegisterMetaType<InterfaceProperties>();
    qDBusRegisterMetaType<ManagedObjects>();
    OnlineAccountsObjects objects(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(managerPath, &objects, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.gnome.OnlineAccounts"))) {
        std::fprintf(stderr, "online_accounts_service: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return QCoreApplication::exec();
}
