#include "oauth/OnlineAccounts.h"

#include "keyring/Keyring.h"
#include "mail/SecretText.h"
#include "netrc/Netrc.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QMap>
#include <QVariantMap>

#include <optional>

namespace {

// GNOME Online Accounts' names on the session bus (its data/dbus-interfaces.xml).
const QString service = QStringLiteral("org.gnome.OnlineAccounts");
const QString managerPath = QStringLiteral("/org/gnome/OnlineAccounts");
const QString objectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString accountInterface = QStringLiteral("org.gnome.OnlineAccounts.Account");
const QString mailInterface = QStringLiteral("org.gnome.OnlineAccounts.Mail");
const QString oauth2Interface = QStringLiteral("org.gnome.OnlineAccounts.OAuth2Based");
// The error of an account whose authorization has ended: the user must sign in again.
const QString notAuthorizedError = QStringLiteral("org.gnome.OnlineAccounts.Error.NotAuthorized");

// The ports of an SMTP server that SmtpHost may give by name (/etc/services).
struct NamedPort {
    const char *name;
    std::uint16_t number;
};
constexpr NamedPort smtpPortNames[] = {{"smtp", 25}, {"submission", 587}, {"submissions", 465}, {"smtps", 465}};
constexpr std::uint16_t implicitTlsPort = 465;
constexpr std::uint16_t startTlsPort = 587;

QString noAnswer(const QString &why)
{
    return QStringLiteral("the desktop's online accounts do not answer: ") + why;
}

QString secondsText(std::chrono::milliseconds wait)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    return seconds >= 1 ? QStringLiteral("%1 s").arg(seconds) : QStringLiteral("%1 ms").arg(wait.count());
}

// A call's error that is the service's silence or absence rather than an answer of its own, in
// words; empty for an answer.
QString silence(const QDBusMessage &reply, std::chrono::milliseconds wait)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return {};
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || name == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
        return noAnswer(QStringLiteral("no reply within %1").arg(secondsText(wait)));
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return noAnswer(service + QStringLiteral(" is not on the session bus"));
    if (name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return noAnswer(reply.errorMessage());
    return {};
}

// Why a call failed, in words: the service's silence or absence, else `answered` followed by
// the service's own message.
QString callFailure(const QDBusMessage &reply, std::chrono::milliseconds wait, const QString &answered)
{
    const QString silent = silence(reply, wait);
    return silent.isEmpty() ? answered + reply.errorMessage() : silent;
}

// A call of the service that ends by the deadline at the latest.
QDBusMessage callBy(const QDBusConnection &bus, const QString &path, const QString &interface, const QString &method,
                    const QDeadlineTimer &deadline)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    const qint64 left = deadline.remainingTime();
    // At least a millisecond: zero would be the library's own default of 25 s.
    return bus.call(call, QDBus::Block, int(std::max<qint64>(left, 1)));
}

// The session bus, or why it cannot be had: without a bus nothing is tried (the D-Bus library
// would start one through X11 otherwise).
std::optional<QDBusConnection> sessionBus(QString &failure)
{
    if (!sessionBusPresent()) {
        failure = noAnswer(QStringLiteral("there is no D-Bus session bus"));
        return std::nullopt;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        failure = noAnswer(QStringLiteral("the session bus cannot be reached: ") + bus.lastError().message());
        return std::nullopt;
    }
    return bus;
}

std::optional<std::uint16_t> portNumber(const QString &text)
{
    bool isNumber = false;
    const uint number = text.toUInt(&isNumber, 10);
    if (isNumber)
        return number >= 1 && number <= 65535 ? std::optional(std::uint16_t(number)) : std::nullopt;
    for (const NamedPort &port : smtpPortNames)
        if (text.compare(QLatin1String(port.name), Qt::CaseInsensitive) == 0)
            return port.number;
    return std::nullopt;
}

OnlineMailAccount mailAccount(const QString &path, const QMap<QString, QVariantMap> &interfaces)
{
    const QVariantMap account = interfaces.value(accountInterface);
    const QVariantMap mail = interfaces.value(mailInterface);
    OnlineMailAccount found;
    found.provider = account.value(QStringLiteral("ProviderName")).toString();
    found.attentionNeeded = account.value(QStringLiteral("AttentionNeeded")).toBool();
    found.address = mail.value(QStringLiteral("EmailAddress")).toString();
    found.oauth2 = interfaces.contains(oauth2Interface);
    if (mail.value(QStringLiteral("SmtpSupported")).toBool())
        found.smtpServer = smtpServerText(mail.value(QStringLiteral("SmtpHost")).toString(),
                                          mail.value(QStringLiteral("SmtpUseSsl")).toBool());
    found.smtpUser = mail.value(QStringLiteral("SmtpUserName")).toString();
    found.objectPath = path;
    return found;
}

OnlineAccountsListing listBy(const QDBusConnection &bus, const QDeadlineTimer &deadline, std::chrono::milliseconds wait)
{
    OnlineAccountsListing listing;
    const QDBusMessage reply = callBy(bus, managerPath, objectManagerInterface, QStringLiteral("GetManagedObjects"),
                                      deadline);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        listing.failure = callFailure(reply, wait, noAnswer({}));
        return listing;
    }
    // Anything but the object manager's dictionary is not read at all.
    if (reply.signature() != QLatin1String("a{oa{sa{sv}}}")) {
        listing.failure = noAnswer(QStringLiteral("their list of accounts is of type ") + reply.signature());
        return listing;
    }
    // Read entry by entry, which keeps the service's order.
    const QDBusArgument objects = reply.arguments().constFirst().value<QDBusArgument>();
    objects.beginMap();
    while (!objects.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        objects.beginMapEntry();
        objects >> path >> interfaces;
        objects.endMapEntry();
        if (interfaces.contains(mailInterface))
            listing.accounts.push_back(mailAccount(path.path(), interfaces));
    }
    objects.endMap();
    return listing;
}

// Of the accounts with the address, one that signs in with OAuth2 if there is one.
const OnlineMailAccount *accountOf(const std::vector<OnlineMailAccount> &accounts, const QString &address)
{
    const OnlineMailAccount *found = nullptr;
    for (const OnlineMailAccount &account : accounts)
        if (account.address.compare(address, Qt::CaseInsensitive) == 0
            && (!found || (!found->oauth2 && account.oauth2)))
            found = &account;
    return found;
}

// Takes the access token out of GetAccessToken's reply (s access_token, i expires_in) into the
// secret, and overwrites the reply's text of it, which every copy on the way shares.
bool takeToken(const QDBusMessage &reply, SecretText &token)
{
    if (reply.signature() != QLatin1String("si"))
        return false;
    QString text = reply.arguments().constFirst().toString();
    QByteArray bytes = text.toUtf8();
    wipeSecret(text);
    token.assign(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    wipeSecret(bytes);
    return !token.text().empty();
}

} // namespace

QString OnlineMailAccount::shownName() const
{
    return provider.isEmpty() ? address : QStringLiteral("%1 (%2)").arg(address, provider);
}

QString smtpServerText(const QString &smtpHost, bool useSsl)
{
    const QString text = smtpHost.trimmed();
    QString host = text;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        // RFC 3986 3.2.2: an IPv6 address in brackets, then ":port" or nothing.
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        const QString rest = close < 0 ? QString() : text.mid(close + 1);
        if (close < 0 || (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))))
            return {};
        host = text.mid(1, close - 1);
        port = rest.mid(1);
        if (!rest.isEmpty() && port.isEmpty())
            return {};
    } else if (text.count(QLatin1Char(':')) == 1) {
        // One colon: host and port. More than one is an IPv6 address without a port.
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (port.isEmpty())
            return {};
    }
    const std::optional<std::uint16_t> number = port.isEmpty() ? (useSsl ? implicitTlsPort : startTlsPort)
                                                               : portNumber(port);
    if (!number || host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('['))
        || host.contains(QLatin1Char(']')) || host.contains(QLatin1Char(' ')) || host.contains(QLatin1Char('\t')))
        return {};
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return (useSsl ? QStringLiteral("smtps://") : QStringLiteral("smtp://")) + shownHost + QLatin1Char(':')
           + QString::number(*number);
}

OnlineAccountsListing listOnlineMailAccounts(std::chrono::milliseconds wait)
{
    OnlineAccountsListing listing;
    const std::optional<QDBusConnection> bus = sessionBus(listing.failure);
    if (!bus)
        return listing;
    return listBy(*bus, QDeadlineTimer(wait), wait);
}

OnlineAccountToken fetchOnlineAccountToken(const QString &address, SecretText &token, std::chrono::milliseconds wait)
{
    token.wipe();
    OnlineAccountToken outcome;
    const std::optional<QDBusConnection> bus = sessionBus(outcome.failure);
    if (!bus)
        return outcome;
    const QDeadlineTimer deadline(wait);
    const OnlineAccountsListing listing = listBy(*bus, deadline, wait);
    if (!listing.failure.isEmpty()) {
        outcome.failure = listing.failure;
        return outcome;
    }
    const OnlineMailAccount *account = accountOf(listing.accounts, address);
    if (!account) {
        outcome.failure = QStringLiteral("no online account of the desktop has the mail address ") + address;
        return outcome;
    }
    outcome.account = *account;
    const QString named = QStringLiteral("the online account ") + account->shownName();
    if (!account->oauth2) {
        outcome.failure = named + QStringLiteral(" signs in with a password, not OAuth2");
        return outcome;
    }
    // The account's credentials are refreshed if they must be; an account whose authorization
    // has ended is marked as needing attention, and only the user can give it again.
    const QDBusMessage ensured = callBy(*bus, account->objectPath, accountInterface,
                                        QStringLiteral("EnsureCredentials"), deadline);
    if (ensured.type() != QDBusMessage::ReplyMessage) {
        outcome.failure = silence(ensured, wait);
        if (!outcome.failure.isEmpty())
            return outcome;
        if (account->attentionNeeded || ensured.errorName() == notAuthorizedError)
            outcome.failure = named + QStringLiteral(" needs you to sign in again: Settings, Online Accounts");
        else
            outcome.failure = named + QStringLiteral(" cannot sign in: ") + ensured.errorMessage();
        return outcome;
    }
    const QDBusMessage reply = callBy(*bus, account->objectPath, oauth2Interface, QStringLiteral("GetAccessToken"),
                                      deadline);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        outcome.failure = callFailure(reply, wait, named + QStringLiteral(" gave no token: "));
        return outcome;
    }
    if (!takeToken(reply, token)) {
        token.wipe();
        outcome.failure = named + QStringLiteral(" gave no token: its answer holds none");
        return outcome;
    }
    outcome.succeeded = true;
    return outcome;
}
