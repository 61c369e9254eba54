#include "engine/ArticleMailer.h"

#include "config/AnsiText.h"
#include "engine/EngineLog.h"
#include "engine/SmtpServerAddress.h"
#include "keyring/Keyring.h"
#include "keyring/ServerLogin.h"
#include "mail/LoginRefusal.h"
#include "mail/MessageIdentity.h"
#include "mail/SecretText.h"
#include "mail/SendMail.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimeZone>
#include <QTimer>

#include <ctime>

namespace {

// The name in From of a mail that brings none of its own.
constexpr const char *ownName = "VORPA news filter";

// How often a send looks whether a stop was asked for.
constexpr std::chrono::milliseconds stopPollInterval(100);

// The kept connection is gone: closed or reset, or closing with 421 (RFC 5321 3.8).
bool isConnectionEnd(SendMailError error, const std::string &lastReply)
{
    return error == SendMailError::Prematurely_Disconnected || error == SendMailError::Connection_Reset
           || error == SendMailError::Connection_Aborted || lastReply.starts_with("421");
}

// A reply of the server that refuses the mail (RFC 5321 4.2.1: 4yz for now, 5yz for good) to
// the envelope or the data, rather than to the greeting, the login or TLS.
bool isRefusal(SendMailError error, const std::string &command, const std::string &lastReply)
{
    const bool ofTheMail = command.starts_with("MAIL") || command.starts_with("RCPT") || command == "DATA"
                           || command == ".";
    return error == SendMailError::Unexpected_Response && ofTheMail
           && (lastReply.starts_with('4') || lastReply.starts_with('5'));
}

} // namespace

std::string ArticleMailer::passwordsRefusedAdvice()
{
    return std::string(passwordsRefusedWords) + " (Log in..., Online account)";
}

ArticleMailer::ArticleMailer(const SmtpServerAddress &server, const std::string &address, Limits limits,
                             const std::string &caFile, const IniSettings::MailLogin &login, EngineLog &log)
    : m_mail(new SendMail(&m_owner))
    , m_host(QString::fromLatin1(server.host))
    , m_port(server.port)
    , m_security(server.security)
    , m_log(log)
{
    switch (login.kind) {
    case IniSettings::LoginKind::Password:
        break;
    case IniSettings::LoginKind::OnlineAccount:
        m_tokenSource = TokenSource::OnlineAccount;
        break;
    case IniSettings::LoginKind::TokenCommand:
        m_tokenSource = TokenSource::Command;
        m_tokenCommand = login.oauth2Command.toStdString();
        break;
    }
    m_mail->setSMTP_Server(server.host);
    m_mail->setSMTP_Port(server.port);
    m_mail->setSecurity(server.security);
    if (server.security != SmtpSecurity::None) {
        m_mail->setCaFile(caFile);
        if (std::optional<NetrcLogin> stored = findServerLogin(LoginService::Mail, QString::fromLatin1(server.host),
                                                               unattendedKeyringWait)) {
            if (tokenLogin()) {
                // The user alone goes with a token; the password is never sent.
                m_storedUser = stored->login.toStdString();
                wipeSecret(stored->password);
            } else {
                m_mail->setAuth_User(stored->login.toStdString());
                // The component keeps the one copy it needs for the pass's connections; every
                // buffer the password went through on its way there is overwritten.
                QByteArray utf8 = stored->password.toUtf8();
                wipeSecret(stored->password);
                std::string password(utf8.constData(), std::size_t(utf8.size()));
                wipeSecret(utf8);
                m_mail->setAuth_Password(password);
                wipeText(password);
            }
            if (stored->readableByOthers)
                log.write(netrcReadableWarning());
        }
    }
    m_mail->setFROM_Name(ownName);
    m_mail->setQualifiedHelo(true);
    m_mail->setFROM_Address(address);
    m_mail->setKeepConnectionOpen(true);
    m_mail->setTextCharset("UTF-8");
    m_mail->setCleanHeaders(true);
    m_mail->setTextLineBreaks(true);
    m_mail->setTimeoutArp(limits.lookupSeconds);
    m_mail->setTimeoutConnect(limits.connectSeconds);
    m_mail->setTimeoutReply(limits.replySeconds);
    m_mail->setUnreportedInfo({SendMailInfo::Data_Sent, SendMailInfo::Text_Progress});
}

ArticleMailer::~ArticleMailer() = default;

void ArticleMailer::setTrustedCertificate(const QByteArray &sha256)
{
    m_mail->setTrustedCertificate(sha256.toStdString());
}

std::optional<ServerCertificate> ArticleMailer::refusedCertificate() const
{
    const std::optional<TlsChannel::Certificate> &met = m_mail->tlsChannel().untrustedCertificate();
    if (!met || m_mail->tlsChannel().failureKind() != TlsChannel::FailureKind::Certificate)
        return std::nullopt;
    // The channel's faults are numbered as the certificate's reasons.
    static_assert(int(TlsChannel::SelfSigned) == int(ServerCertificate::SelfSigned)
                  && int(TlsChannel::OtherName) == int(ServerCertificate::OtherName)
                  && int(TlsChannel::OtherFault) == int(ServerCertificate::OtherFault));
    ServerCertificate certificate;
    certificate.host = m_host;
    certificate.port = m_port;
    certificate.subject = QString::fromStdString(met->subject);
    certificate.issuer = QString::fromStdString(met->issuer);
    certificate.validFrom = QDateTime::fromSecsSinceEpoch(met->validFrom, QTimeZone::utc());
    certificate.validUntil = QDateTime::fromSecsSinceEpoch(met->validUntil, QTimeZone::utc());
    certificate.sha256 = QByteArray::fromStdString(met->sha256);
    certificate.reasons = met->faults;
    return certificate;
}

std::string ArticleMailer::failureWords(SendMailError code, const std::string &text) const
{
    if (code == SendMailError::Connection_Refused)
        return QStringLiteral("the server at %1:%2 refused the connection: no mail server listens on that port (%3)")
            .arg(m_host)
            .arg(m_port)
            .arg(QString::fromStdString(text))
            .toStdString();
    if (code != SendMailError::Tls_Error)
        return text;
    switch (m_mail->tlsChannel().failureKind()) {
    case TlsChannel::FailureKind::NoTls:
        return noTlsOnPortFailure(m_host, m_port).toStdString();
    case TlsChannel::FailureKind::Certificate:
        if (const std::optional<ServerCertificate> certificate = refusedCertificate())
            return certificate->failure().toStdString();
        return text;
    default:
        return text;
    }
}

void ArticleMailer::cancel()
{
    m_mail->setAction(TMailAction::Cancel_SendMail);
}

const std::string &ArticleMailer::lastCommand() const
{
    return m_mail->lastCommand();
}

const std::string &ArticleMailer::lastReply() const
{
    return m_mail->lastReply();
}

ArticleMailer::Result ArticleMailer::send(const ArticleMail &mail)
{
    if (tokenLogin() && m_security == SmtpSecurity::None)
        return {.outcome = Outcome::Failed,
                .reason = "a token goes only over TLS: give the mail server as smtp://host or smtps://host",
                .error = SendMailError::Authentication_Failed,
                .loginFault = LoginFault::NoToken};
    Attempt attempt;
    Result result = sendOnce(mail, attempt);
    // Servers limit the mails of a connection and close it between two: the mail that met the
    // closed connection goes over a new one. The server never asked for its data, so nothing
    // is doubled.
    if ((result.outcome == Outcome::Failed || result.outcome == Outcome::Deferred) && attempt.overKeptConnection
        && !attempt.dataStarted && isConnectionEnd(m_mail->lastMailError(), m_mail->lastReply()))
        result = sendOnce(mail, attempt);
    return result;
}

ArticleMailer::Result ArticleMailer::sendOnce(const ArticleMail &mail, Attempt &attempt)
{
    m_mail->setTO_Address(m_mail->FROM_Address());
    m_mail->setTO_Name({});
    m_mail->setListTo({}); // the component puts TO_Address into the list on every send
    m_mail->setSubject(mail.subject);
    m_mail->setFROM_Name(mail.fromName.empty() ? ownName : mail.fromName);
    StringList headers = mail.headers;
    addMessageIdentity(headers, m_mail->FROM_Address(), std::time(nullptr));
    m_mail->setHeaders(headers);
    m_mail->setOwnerEntity(mail.entity);
    m_mail->setMailPackedLines(mail.text);

    attempt = {};
    bool &dataStarted = attempt.dataStarted;
    std::string refusedRecipient; // the reply that refused the recipient
    std::string error;
    bool connected = false;
    std::optional<std::string> tokenFailure; // why the new connection has no token
    m_mail->setOnMailInfo([&](SendMail *, SendMailInfo info, const std::string &text) {
        if (info == SendMailInfo::Reply_Received) {
            dataStarted = dataStarted || text.starts_with('3');
        } else if (info == SendMailInfo::Recipient_Refused && refusedRecipient.empty()) {
            refusedRecipient = m_mail->lastReply();
        } else if (info == SendMailInfo::Server_Connected) {
            connected = true;
        }
        if (m_onStep)
            m_onStep(info, text);
        // A new connection logs in with a token of its own, asked for before the server's
        // greeting is read (the reply timer starts once this returns); without one, or when a
        // stop was asked for meanwhile, the send ends before anything is sent.
        if (info == SendMailInfo::Server_Connected && m_tokenSource) {
            tokenFailure = takeToken(*m_tokenSource);
            if (tokenFailure || (m_shouldStop && m_shouldStop()))
                m_mail->setAction(TMailAction::Cancel_SendMail);
        }
    });
    m_mail->setOnMailError([&](SendMail *, SendMailError code, const std::string &text) {
        if (error.empty())
            error = failureWords(code, text);
    });
    QEventLoop loop;
    m_mail->setOnDone([&loop](QObject *) { loop.quit(); });
    QTimer stopPoll;
    QElapsedTimer sinceStop;
    stopPoll.callOnTimeout([&] {
        if (!m_shouldStop || !m_shouldStop())
            return;
        // RFC 5321 4.1.1.4: after the "." the server may have taken the mail already; its reply
        // is awaited (for a while), so that an accepted mail is recorded and not sent again.
        if (!sinceStop.isValid())
            sinceStop.start();
        const bool awaitingEndOfData = dataStarted && m_mail->lastCommand() == "." && !m_mail->MailSent();
        if (!awaitingEndOfData || sinceStop.elapsed() >= std::chrono::milliseconds(endOfDataStopWait).count())
            m_mail->setAction(TMailAction::Cancel_SendMail);
    });
    stopPoll.start(stopPollInterval);
    m_mail->setAction(TMailAction::Send_Mail);
    loop.exec();
    stopPoll.stop();
    m_mail->setOnDone({});
    m_mail->setOnMailInfo({});
    m_mail->setOnMailError({});
    // The token has served its connection: a kept connection goes on without it, a new one asks
    // for its own.
    m_mail->wipeAuth_Token();
    attempt.overKeptConnection = !connected;

    if (tokenFailure)
        return {.outcome = Outcome::Failed,
                .reason = *tokenFailure,
                .error = SendMailError::Authentication_Failed,
                .loginFault = LoginFault::NoToken};
    const SendMailError code = m_mail->lastMailError();
    const std::string &lastReply = m_mail->lastReply();
    if (!refusedRecipient.empty())
        return {Outcome::Deferred,
                "the server refused the recipient: " + refusedRecipient,
                SendMailError::Mail_Destination_Error,
                {}};
    if (m_mail->MailSent())
        return {Outcome::Accepted, {}, SendMailError::No_Error, {}};
    if (code == SendMailError::Cancelled)
        return {Outcome::Stopped, "stopped", code, {}};
    if (code == SendMailError::Message_Too_Large || isRefusal(code, m_mail->lastCommand(), lastReply)) {
        const MailRefusal refusal = MailRefusal::of(lastReply, m_mail->lastCommand(), code);
        return {refusal.isFinal() ? Outcome::Refused : Outcome::Deferred,
                code == SendMailError::Message_Too_Large ? error : lastReply, code, refusal};
    }
    Result failure{.outcome = Outcome::Failed,
                   .reason = error.empty() ? "the server did not accept the mail" : error,
                   .error = code,
                   .loginFault = loginFaultOf(code)};
    if (failure.loginFault == LoginFault::TokenRefused)
        failure.tokenSource = m_lastTokenSource;
    return failure;
}

std::optional<std::string> ArticleMailer::takeToken(TokenSource source)
{
    SecretText token;
    const MailToken fetched = fetchMailToken(source, m_tokenCommand, fromAnsi(m_mail->FROM_Address()).toStdString(),
                                             token, m_shouldStop);
    m_lastTokenSource = fetched.source;
    // Whatever the command came to; its output is the token and never shown.
    if (!fetched.errorOutput.empty())
        m_log.write(
            QStringLiteral("%1 said: %2")
                .arg(QString::fromStdString(fetched.source), QString::fromStdString(fetched.errorOutput).trimmed()));
    if (m_onToken)
        m_onToken(fetched);
    // A stop is no failure of the login: the send ends as any stopped send does.
    if (fetched.stopped)
        return std::nullopt;
    if (!fetched.succeeded)
        return fetched.failure;
    m_mail->setAuth_User(!fetched.user.empty()   ? fetched.user
                         : !m_storedUser.empty() ? m_storedUser
                                                 : m_mail->FROM_Address());
    m_mail->setAuth_Token(token.text());
    return std::nullopt;
}

ArticleMailer::LoginFault ArticleMailer::loginFaultOf(SendMailError code) const
{
    if (code != SendMailError::Authentication_Failed)
        return LoginFault::None;
    // A token refused by the reply to its AUTH, not a mechanism the server does not offer.
    if (tokenLogin())
        return m_mail->lastCommand().starts_with("AUTH") ? LoginFault::TokenRefused : LoginFault::None;
    return refusesPasswords(m_mail->lastReply()) ? LoginFault::PasswordsRefused : LoginFault::None;
}
