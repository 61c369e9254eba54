// The login: AUTH PLAIN and LOGIN (RFC 4954, 4616), only where no one between client and
// server can read it, or with an OAuth2 token OAUTHBEARER (RFC 7628) or XOAUTH2, only over TLS.

#include "mail/SendMail.h"

#include "mail/SecretText.h"
#include "mail/mime/Base64.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// What Data_Sent shows in place of a secret.
constexpr std::string_view hidden = "********";

// RFC 7628 3.1: kvsep, which ends each key/value pair of OAUTHBEARER (XOAUTH2 writes the same),
// and alone is the answer to an error challenge.
constexpr char separator = '\x01';

std::string encodeBase64(std::string_view bytes)
{
    std::string encoded((bytes.size() + 2) / 3 * 4, '\0');
    char *out = encoded.data();
    for (std::size_t at = 0; at < bytes.size(); at += 3)
        out = encodeBase64Group(reinterpret_cast<const unsigned char *>(bytes.data() + at),
                                std::min<std::size_t>(3, bytes.size() - at), out);
    return encoded;
}

// RFC 5801 4: a saslname writes "," as "=2C" and "=" as "=3D".
std::string saslName(std::string_view user)
{
    std::string name;
    for (const char c : user) {
        if (c == ',')
            name += "=2C";
        else if (c == '=')
            name += "=3D";
        else
            name += c;
    }
    return name;
}

// The fields of an error challenge's JSON (RFC 7628 3.2.2) that say why the token was refused,
// as "status 401" or "status invalid_token, scope ..., openid-configuration ...".
std::string challengeWords(const std::string &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    if (!document.isObject())
        return {};
    std::string words;
    for (const char *field : {"status", "scope", "openid-configuration"}) {
        const QJsonValue value = document.object().value(QLatin1String(field));
        std::string text;
        if (value.isString())
            text = value.toString().toStdString();
        else if (value.isDouble())
            text = std::to_string(value.toInteger());
        if (text.empty())
            continue;
        words += (words.empty() ? "" : ", ") + std::string(field) + ' ' + text;
    }
    return words;
}

} // namespace

// AUTH PLAIN with the credentials in the command, or LOGIN where only that is offered, and
// only where no one between client and server can read them.
SendMail::Step SendMail::authenticate()
{
    m_tokenMechanism.clear();
    m_tokenChallenge.reset();
    if (!m_authToken.text().empty())
        return sendTokenLogin();
    if (!m_tls.established() && !onLoopback()) {
        failSend(SendMailError::Authentication_Failed,
                 "AUTH refused: the connection to " + m_smtpServer + " is not encrypted (use STARTTLS or TLS)");
        return m_step;
    }
    if (m_ehlo.authPlain()) {
        // RFC 4616 2: authorization identity (empty), NUL, user, NUL, password.
        std::string credentials = std::string(1, '\0') + m_authUser + '\0' + m_authPassword.text();
        std::string encoded = encodeBase64(credentials);
        std::string command = "AUTH PLAIN " + encoded;
        wipeText(credentials);
        wipeText(encoded);
        sendCommand(command, "AUTH PLAIN " + std::string(hidden));
        wipeText(command);
    } else if (m_ehlo.authLogin()) {
        for (std::string answer : {encodeBase64(m_authUser), encodeBase64(m_authPassword.text())}) {
            m_loginAnswers.emplace_back().assign(answer);
            wipeText(answer);
        }
        sendCommand("AUTH LOGIN");
    } else {
        failSend(SendMailError::Authentication_Failed, "AUTH PLAIN or LOGIN not offered by " + m_smtpServer);
        return m_step;
    }
    return Step::Auth;
}

const std::string &SendMail::loginUser() const
{
    return m_authUser.empty() && !m_authToken.text().empty() ? m_fromAddress : m_authUser;
}

// AUTH with the token in the command: OAUTHBEARER where the server offers it, else XOAUTH2,
// and never over a connection without TLS, whatever network the server is on.
SendMail::Step SendMail::sendTokenLogin()
{
    if (!m_tls.established()) {
        failSend(SendMailError::Authentication_Failed, "AUTH refused: the connection to " + m_smtpServer
                                                           + " is not encrypted, and an OAuth2 token goes only over "
                                                             "TLS (use STARTTLS or TLS)");
        return m_step;
    }
    std::string credentials;
    if (m_ehlo.authOAuthBearer()) {
        // RFC 7628 3.1: the GS2 header with the authorization identity, then key/value pairs
        // each ended by ^A, and a final ^A.
        m_tokenMechanism = "OAUTHBEARER";
        credentials = "n,a=" + saslName(loginUser()) + ',' + separator + "auth=Bearer " + m_authToken.text() + separator
                      + separator;
    } else if (m_ehlo.authXOAuth2()) {
        m_tokenMechanism = "XOAUTH2";
        credentials = "user=" + loginUser() + separator + "auth=Bearer " + m_authToken.text() + separator + separator;
    } else {
        failSend(SendMailError::Authentication_Failed,
                 "AUTH OAUTHBEARER or XOAUTH2 not offered by " + m_smtpServer + ": the OAuth2 token cannot be used");
        return m_step;
    }
    std::string encoded = encodeBase64(credentials);
    std::string command = "AUTH " + m_tokenMechanism + ' ' + encoded;
    wipeText(credentials);
    wipeText(encoded);
    sendCommand(command, "AUTH " + m_tokenMechanism + ' ' + std::string(hidden));
    wipeText(command);
    return Step::Auth;
}

// A reply to AUTH: a challenge (334) gets the next answer; true on success (235).
bool SendMail::answerAuth(const ReplyLine &reply)
{
    if (reply.positiveCompletion) {
        m_authenticated = true;
        m_loginAnswers.clear();
        DoMailInfo(SendMailInfo::Authenticated, loginUser());
        return true;
    }
    if (reply.text.starts_with("334") && !m_tokenMechanism.empty() && !m_tokenChallenge) {
        answerTokenChallenge(reply.text);
        return false;
    }
    if (!reply.text.starts_with("334") || m_loginAnswers.empty()) {
        failSend(SendMailError::Authentication_Failed, "Authentication failed: " + reply.text);
        return false;
    }
    std::string answer = m_loginAnswers.front().text();
    m_loginAnswers.pop_front();
    // The user name is shown as it goes out; the password, the last answer, is not.
    sendCommand(answer, m_loginAnswers.empty() ? hidden : std::string_view(answer));
    wipeText(answer);
    return false;
}

// A token refused: the server's error challenge, base64 JSON (RFC 7628 3.2.2), is kept for the
// failure's words and answered as the mechanism defines it, so that the server ends the login
// with its final reply: OAUTHBEARER with the single byte %x01 (RFC 7628 3.2.3), XOAUTH2 with an
// empty line.
void SendMail::answerTokenChallenge(std::string_view reply)
{
    const std::string_view encoded = reply.size() > 4 ? reply.substr(4) : std::string_view();
    const QByteArray decoded = QByteArray::fromBase64(QByteArray(encoded.data(), qsizetype(encoded.size())));
    m_tokenChallenge = decoded.toStdString();
    const std::string login = m_lastCommand;
    sendCommand(m_tokenMechanism == "OAUTHBEARER" ? encodeBase64(std::string(1, separator)) : std::string());
    m_lastCommand = login;
}

// The final reply that refused the token ends the login; the session is ended as RFC 5321
// 4.1.1.10 has it, with QUIT, which the server answers before it closes.
void SendMail::endRefusedTokenLogin(std::string_view reply)
{
    m_awaitingReply = false;
    m_replyTimer.stop();
    DoMailError(SendMailError::Authentication_Failed, loginRefusal(reply));
    if (m_aborted)
        return;
    m_tokenRefused = true;
    clearRecipients();
    const std::string login = m_lastCommand;
    sendCommand("QUIT");
    m_lastCommand = login;
    if (!m_aborted)
        m_step = Step::Quit;
}

// The words of a refused login: the server's reply, and for a token what its error challenge
// said.
std::string SendMail::loginRefusal(std::string_view reply) const
{
    std::string words = "Authentication failed: " + std::string(reply);
    if (m_tokenChallenge) {
        const std::string challenge = challengeWords(*m_tokenChallenge);
        if (!challenge.empty())
            words += " (" + m_tokenMechanism + " token refused: " + challenge + ")";
    }
    return words;
}

// RFC 1122 3.2.1.3: 127.0.0.0/8 never leaves the machine.
bool SendMail::onLoopback() const
{
    return m_serverAddress.starts_with("127.");
}
