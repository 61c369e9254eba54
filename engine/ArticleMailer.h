#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SendMail;
struct SmtpServerAddress;

// One mail about one article: the subject in Windows-1252, the lines in UTF-8, so that every
// character of the article survives.
struct ArticleMail {
    std::string subject;
    std::vector<std::string> lines;
};

// Sends the mails of one pass to one address over one SMTP connection, kept open between
// mails (SendMail's KeepConnectionOpen) and closed when the mailer goes. Every mail gets a
// Date: and a Message-ID: of its own. Over smtp:// and smtps:// the mailer logs in with the
// ~/.netrc entry for the host, when there is one; a plain host never gets a login.
class ArticleMailer {
public:
    struct Limits {
        int lookupSeconds = 30;
        int connectSeconds = 30;
        int replySeconds = 60;
    };

    // caFile: PEM certificates trusted besides the system's for the TLS of smtp:// and smtps://.
    ArticleMailer(const SmtpServerAddress &server, const std::string &address, Limits limits,
                  const std::string &caFile);
    ~ArticleMailer();
    ArticleMailer(const ArticleMailer &) = delete;
    ArticleMailer &operator=(const ArticleMailer &) = delete;

    // Runs the event loop until the server accepted the mail (true) or the send failed; then
    // error() says why.
    bool send(const ArticleMail &mail);
    const std::string &error() const { return m_error; }

private:
    QObject m_owner;
    SendMail *m_mail = nullptr;
    std::string m_error;
};
