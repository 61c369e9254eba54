#include "engine/ArticleMailer.h"

#include "engine/EngineLog.h"
#include "engine/SmtpServerAddress.h"
#include "mail/MessageIdentity.h"
#include "mail/SendMail.h"
#include "netrc/Netrc.h"

#include <QEventLoop>

#include <ctime>

ArticleMailer::ArticleMailer(const SmtpServerAddress &server, const std::string &address, Limits limits,
                             const std::string &caFile)
    : m_mail(new SendMail(&m_owner))
{
    m_mail->setSMTP_Server(server.host);
    m_mail->setSMTP_Port(server.port);
    m_mail->setSecurity(server.security);
    if (server.security != SmtpSecurity::None) {
        m_mail->setCaFile(caFile);
        if (const std::optional<NetrcLogin> login = findNetrcLogin(QString::fromLatin1(server.host))) {
            m_mail->setAuth_User(login->login.toStdString());
            m_mail->setAuth_Password(login->password.toStdString());
            if (login->readableByOthers)
                EngineLog().write(netrcReadableWarning());
        }
    }
    m_mail->setFROM_Name("VORPA news filter");
    m_mail->setQualifiedHelo(true);
    m_mail->setFROM_Address(address);
    m_mail->setKeepConnectionOpen(true);
    m_mail->setTimeoutArp(limits.lookupSeconds);
    m_mail->setTimeoutConnect(limits.connectSeconds);
    m_mail->setTimeoutReply(limits.replySeconds);
}

ArticleMailer::~ArticleMailer() = default;

bool ArticleMailer::send(const ArticleMail &mail)
{
    m_error.clear();
    m_mail->setTO_Address(m_mail->FROM_Address());
    m_mail->setTO_Name({});
    m_mail->setListTo({}); // the component puts TO_Address into the list on every send
    m_mail->setSubject(mail.subject);
    StringList headers;
    addMessageIdentity(headers, m_mail->FROM_Address(), std::time(nullptr));
    m_mail->setHeaders(headers);
    m_mail->setMailText(mail.lines);
    QEventLoop loop;
    m_mail->setOnMailError([this](SendMail *, SendMailError, std::string text) {
        if (m_error.empty())
            m_error = text;
    });
    m_mail->setOnDone([&loop](QObject *) { loop.quit(); });
    m_mail->setAction(TMailAction::Send_Mail);
    loop.exec();
    m_mail->setOnDone({});
    const bool sent = m_mail->MailSent();
    if (!sent && m_error.empty())
        m_error = "the server did not accept the mail";
    return sent;
}
