/*
 * Runs the fake online accounts service as a child process, fed by an accounts file in a fresh
 * temporary folder. The service writes a line to "tokens-asked" for each token it hands out. The
 * constructor waits until the service's name appears on the session bus and the destructor waits
 * until it is gone. setAccounts rewrites the accounts file, which the service reads while it runs.
 */
#include "tests/support/OnlineAccountsService.h"

#include "tests/support/TempDir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

const QString serviceName = QStringLiteral("org.gnome.OnlineAccounts");

// Boolean account fields are written as the words "yes" and "no".
std::string yesNo(bool value)
{
    return value ? "yes" : "no";
}

} // namespace

OnlineAccountsService::OnlineAccountsService()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vorpa-online-accounts-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    m_folder = pattern;
    // Writes an empty accounts file before the process starts, so the service finds one from its
    // first request.
    setAccounts({});
    m_process.start(QStringLiteral(ONLINE_ACCOUNTS_SERVICE_PROGRAM),
                    {QString::fromStdString((m_folder / "accounts").string()),
                     QString::fromStdString((m_folder / "tokens-asked").string())});
    const QDeadlineTimer deadline(10000);
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // Polls every 20 ms; a missing bus interface counts as not registered yet.
    while (!bus || !bus->isServiceRegistered(serviceName).value()) {
        // Gives up early if the process has exited, and after 10 seconds at most; its standard
        // error goes into the exception.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
            const std::string error = m_process.readAllStandardError().toStdString();
            std::filesystem::remove_all(m_folder);
            throw std::runtime_error("online_accounts_service did not take its name on the session bus: " + error);
        }
        QThread::msleep(20);
    }
}

OnlineAccountsService::~OnlineAccountsService()
{
    // Kills the process rather than asking it to stop, then waits for it to end.
    m_process.kill();
    m_process.waitForFinished(10000);
    // The bus lets the name go once it sees the connection end: the next test may find none.
    const QDeadlineTimer deadline(10000);
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    while (bus && bus->isServiceRegistered(serviceName).value() && !deadline.hasExpired())
        QThread::msleep(20);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void OnlineAccountsService::setAccounts(const std::vector<Account> &accounts, std::chrono::milliseconds delay)
{
    // The file opens with one delay line, for example "delay-ms=250" for 250 ms, followed by one
    // "[account]" block of key=value lines per account.
    std::string text = "delay-ms=" + std::to_string(delay.count()) + "\n";
    for (const Account &account : accounts)
        text += "[account]\naddress=" + account.address + "\nprovider=" + account.provider
                + "\nmail=" + yesNo(account.mail) + "\noauth2=" + yesNo(account.oauth2) + "\nattention="
                + yesNo(account.attentionNeeded) + "\ntoken=" + account.token + "\nerror=" + account.error + "\nsmtp="
                + yesNo(account.smtp) + "\nsmtp-host=" + account.smtpHost + "\nsmtp-ssl=" + yesNo(account.smtpSsl)
                + "\nsmtp-tls=" + yesNo(account.smtpTls) + "\nsmtp-user=" + account.smtpUser + "\n";
    // Written whole under another name and renamed, so that a call never reads half of it.
    const std::filesystem::path next = m_folder / "accounts.next";
    TempDir::writeFile(next, text);
    std::filesystem::rename(next, m_folder / "accounts");
}

int OnlineAccountsService::tokensAsked() const
{
    const std::filesystem::path asked = m_folder / "tokens-asked";
    // No file yet means no tokens were asked for.
    if (!std::filesystem::exists(asked))
        return 0;
    const std::string lines = TempDir::readFile(asked);
    // Counts newline characters, so only finished lines count: "a\nb\n" is 2.
    return int(std::count(lines.begin(), lines.end(), '\n'));
}
