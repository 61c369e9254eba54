#pragma once

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// The desktop's online accounts as a test wants them: online_accounts_service started on the
// session bus the test runs under (dbus-run-session's, never the desktop's), answering for the
// accounts setAccounts gives it, none at first. They can be changed while it runs: each answer
// follows the accounts of the moment. Stopped, by its process id, by the destructor. Throws std::runtime_error, with the
// service's error output, when it does not hold its name on the bus within ten seconds.
class OnlineAccountsService {
public:
    struct Account {
        std::string address{};
        std::string provider = "Google";
        bool mail = true; // it has the Mail interface
        bool oauth2 = true; // it has the OAuth2Based interface
        bool attentionNeeded = false; // and EnsureCredentials fails: the user must sign in again
        std::string token{}; // what GetAccessToken gives, unless
        std::string error{}; // "NAME MESSAGE": the D-Bus error it answers instead
        bool smtp = true; // SmtpSupported
        std::string smtpHost{};
        bool smtpSsl = false;
        bool smtpTls = true;
        std::string smtpUser{};
    };

    OnlineAccountsService();
    ~OnlineAccountsService();
    OnlineAccountsService(const OnlineAccountsService &) = delete;
    OnlineAccountsService &operator=(const OnlineAccountsService &) = delete;

    // From the next call on; `delay` holds back every answer: a service that hangs.
    void setAccounts(const std::vector<Account> &accounts, std::chrono::milliseconds delay = {});
    // How many access tokens were asked of it so far (GetAccessToken calls), for any account.
    int tokensAsked() const;

private:
    std::filesystem::path m_folder; // the accounts file and the list of tokens asked
    QProcess m_process;
};
