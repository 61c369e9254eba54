#pragma once

#include "engine/MailRefusal.h"
#include "engine/compose/ArticleMail.h"
#include "enginefiles/ServerCertificate.h"
#include "mail/SendMailTypes.h"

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
// the mailer logs in with the ~/.netrc entry for the host, when there is one; a plain host
// never gets a login.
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
    struct Result {
        Outcome outcome = Outcome::Failed;
        std::string reason; // the server's reply or the component's error; empty when accepted
        // The component's error; Mail_Destination_Error also when the server refused the
        // recipient.
        SendMailError error = SendMailError::No_Error;
        MailRefusal refusal; // what a refused mail was refused for
    };

    // How long a stop waits for the reply to the end of a mail's data before it cancels the
    // send: a mail the server accepts meanwhile is recorded as mailed, never sent again.
    static constexpr std::chrono::seconds endOfDataStopWait{10};

    // caFile: PEM certificates trusted besides the system's for the TLS of smtp:// and smtps://.
    // The log hears of a ~/.netrc login that others may read.
    ArticleMailer(const SmtpServerAddress &server, const std::string &address, Limits limits, const std::string &caFile,
                  EngineLog &log);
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

    // A failure of the mail component in words for the user: a refused connection, a port
    // without TLS and a certificate not trusted name the server and say what to do.
    std::string failureWords(SendMailError code, const std::string &text) const;

    QObject m_owner;
    SendMail *m_mail = nullptr;
    QString m_host;
    int m_port = 0;
    std::function<bool()> m_shouldStop;
    std::function<void(SendMailInfo info, const std::string &text)> m_onStep;
};
