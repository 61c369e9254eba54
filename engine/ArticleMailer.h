#pragma once

#include "engine/MailRefusal.h"
#include "engine/compose/ArticleMail.h"
#include "enginefiles/IniSettings.h"
#include "enginefiles/ServerCertificate.h"
#include "mail/SendMailTypes.h"
#include "oauth/MailToken.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class EngineLog;
class SendMail;
struct SmtpServerAddress;

// Sends the mails of one pass to one address over one SMTP connection, kept open between
// mails (SendMail's KeepConnectionOpen) and closed when the mailer goes. A server that closed
// the kept connection meanwhile gets the mail over a new one. A mail goes with the header lines
// it carries, and a Date: and a Message-ID: of its own where it has none; its header is clean
// (SendMail's CleanHeaders, names in UTF-8), its text keeps its line breaks (TextLineBreaks),
// and a mail that is a MIME entity goes as composed (OwnerEntity). Over smtp:// and smtps://
// the mailer logs in as vorpa.ini's [mail] login says: with the password kept for the host in
// the keyring or ~/.netrc, when there is one (a plain host never gets a login), or with an
// OAuth2 token. A token is asked for at each new connection, from the desktop's online account
// of the sender's address or from the user's command; a kept connection goes on without one. It
// goes with the user the token's source names, else the user kept for the host, else the
// sender's address, and only over TLS: a token login to a plain host fails without connecting.
class ArticleMailer {
public:
    struct Limits {
        int lookupSeconds = 30;
        int connectSeconds = 30;
        int replySeconds = 60;
    };

    // What became of a mail.
    enum class Outcome {
        Accepted, // the server took responsibility for it (250 to the end of the data)
        // Refused for good, for what the message is (MailRefusal.h): too large for the
        // server's SIZE or its limit, or its content refused.
        Refused,
        // Refused for now, for the server's state: a 4xx or another 5xx to the envelope or the
        // data, the address refused at RCPT.
        Deferred,
        Failed, // anything else: a fault of the connection, of TLS, of the login, no reply
        Stopped, // the stop asked for ended the send
    };
    // Why a login failed, where it is more than a wrong password: each has words of its own.
    enum class LoginFault {
        None,
        PasswordsRefused, // the provider takes no more passwords (mail/LoginRefusal.h)
        TokenRefused, // the server refused the OAuth2 token
        NoToken, // no token could be had for the connection, or the server has no TLS for one
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        std::string reason; // the server's reply or the component's error; empty when accepted
        // The component's error; Mail_Destination_Error also when the server refused the
        // recipient.
        SendMailError error = SendMailError::No_Error;
        MailRefusal refusal{}; // what a refused mail was refused for
        // With error Authentication_Failed: what the login failed for. For NoToken the reason
        // says why there is none.
        LoginFault loginFault = LoginFault::None;
        std::string tokenSource{}; // where a refused token came from (MailToken::source)
    };

    // How long a stop waits for the reply to the end of a mail's data before it cancels the
    // send: a mail the server accepts meanwhile is recorded as mailed, never sent again.
    static constexpr std::chrono::seconds endOfDataStopWait{10};

    // The words for a provider that takes no more passwords, with where the user signs in instead.
    static std::string passwordsRefusedAdvice();

    // caFile: PEM certificates trusted besides the system's for the TLS of smtp:// and smtps://.
    // login: vorpa.ini's [mail] login. The log hears of a ~/.netrc login that others may read,
    // and of what a token command wrote to its standard error.
    ArticleMailer(const SmtpServerAddress &server, const std::string &address, Limits limits, const std::string &caFile,
                  const IniSettings::MailLogin &login, EngineLog &log);
    ~ArticleMailer();
    ArticleMailer(const ArticleMailer &) = delete;
    ArticleMailer &operator=(const ArticleMailer &) = delete;

    // Asked while a mail goes out; true cancels the send (closing the connection) at once, or,
    // while the server's reply to the end of the data is awaited, once it came or after
    // endOfDataStopWait.
    void setShouldStop(std::function<bool()> shouldStop) { m_shouldStop = std::move(shouldStop); }

    // Told of each step of a send as the mail component reports it (connected, each reply,
    // TLS started, logged in). It may call cancel(), which ends the send at once, before the
    // mailer sends anything more.
    void setOnStep(std::function<void(SendMailInfo info, const std::string &text)> onStep)
    {
        m_onStep = std::move(onStep);
    }
    void cancel();
    // Told of each token asked for, when it has been had or has failed (--check shows where it
    // came from).
    void setOnToken(std::function<void(const MailToken &token)> onToken) { m_onToken = std::move(onToken); }
    // The login is with an OAuth2 token.
    bool tokenLogin() const { return m_tokenSource.has_value(); }
    // The SHA-256 digest of the certificate the user trusts for this server (TrustedCertificates.h).
    void setTrustedCertificate(const QByteArray &sha256);
    // The server's certificate when the last send failed on it: the failure is its own.
    std::optional<ServerCertificate> refusedCertificate() const;
    // The last command sent and the server's last reply, of the last send.
    const std::string &lastCommand() const;
    const std::string &lastReply() const;

    // Runs the event loop until the send ends.
    Result send(const ArticleMail &mail);

private:
    // What one try showed on the way.
    struct Attempt {
        bool overKeptConnection = false;
        bool dataStarted = false; // the server asked for the data (a 3xx reply, RFC 5321 4.2.1)
    };

    // One try, over the kept connection or a new one.
    Result sendOnce(const ArticleMail &mail, Attempt &attempt);
    // The token for the connection just made, with the user that goes with it; why there is
    // none when it cannot be had (nothing, and no token, when the stop asked for ended the
    // token command).
    std::optional<std::string> takeToken(TokenSource source);
    // What a failed login failed for.
    LoginFault loginFaultOf(SendMailError code) const;

    // A failure of the mail component in words for the user: a refused connection, a port
    // without TLS and a certificate not trusted name the server and say what to do.
    std::string failureWords(SendMailError code, const std::string &text) const;

    QObject m_owner;
    SendMail *m_mail = nullptr;
    QString m_host;
    int m_port = 0;
    SmtpSecurity m_security = SmtpSecurity::None;
    std::function<bool()> m_shouldStop;
    std::function<void(SendMailInfo info, const std::string &text)> m_onStep;
    std::function<void(const MailToken &token)> m_onToken;
    EngineLog &m_log;

    // The token login: where the token comes from (none for a password login), the command
    // that prints it, the user kept for the host in the keyring or ~/.netrc, and where the
    // token of the connection came from.
    std::optional<TokenSource> m_tokenSource;
    std::string m_tokenCommand;
    std::string m_storedUser;
    std::string m_lastTokenSource;
};
