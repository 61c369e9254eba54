// The login: AUTH PLAIN and LOGIN (RFC 4954, 4616), only where no one between client and
// server can read it.

#include "mail/SendMail.h"

#include "mail/SecretText.h"
#include "mail/mime/Base64.h"

#include <algorithm>

namespace {

// What Data_Sent shows in place of a secret.
constexpr std::string_view hidden = "********";

std::string encodeBase64(std::string_view bytes)
{
    std::string encoded((bytes.size() + 2) / 3 * 4, '\0');
    char *out = encoded.data();
    for (std::size_t at = 0; at < bytes.size(); at += 3)
        out = encodeBase64Group(reinterpret_cast<const unsigned char *>(bytes.data() + at),
                                std::min<std::size_t>(3, bytes.size() - at), out);
    return encoded;
}

} // namespace

// AUTH PLAIN with the credentials in the command, or LOGIN where only that is offered, and
// only where no one between client and server can read them.
SendMail::Step SendMail::authenticate()
{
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

// A reply to AUTH: a challenge (334) gets the next answer; true on success (235).
bool SendMail::answerAuth(const ReplyLine &reply)
{
    if (reply.positiveCompletion) {
        m_authenticated = true;
        m_loginAnswers.clear();
        DoMailInfo(SendMailInfo::Authenticated, m_authUser);
        return true;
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

// RFC 1122 3.2.1.3: 127.0.0.0/8 never leaves the machine.
bool SendMail::onLoopback() const
{
    return m_serverAddress.starts_with("127.");
}
