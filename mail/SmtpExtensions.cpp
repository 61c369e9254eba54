// What the dialogue adds when the owner asks for protection or a login: EHLO and what its
// answer offers (RFC 5321 4.1.1.1), STARTTLS (RFC 3207) or TLS from the connection on
// (RFC 8314), AUTH PLAIN and LOGIN (RFC 4954, 4616) and the server's SIZE limit (RFC 1870).

#include "mail/SendMail.h"

#include "mail/Recipient.h"
#include "mail/SecretText.h"
#include "mail/TextFields.h"
#include "mail/mime/Base64.h"
#include "mail/mime/HeaderWords.h"
#include "mail/mime/Utf8Text.h"

#include <algorithm>

#include <filesystem>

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

bool SendMail::wantsEhlo() const
{
    return m_security != SmtpSecurity::None || !m_authUser.empty() || m_utf8Addresses;
}

std::string SendMail::heloName()
{
    if (!m_heloName.empty())
        return m_heloName;
    if (!m_qualifiedHelo)
        return LocalHostName();
    const std::string name = fullyQualifiedHostName();
    return name.empty() ? "[" + localAddressText() + "]" : name;
}

// The greeting is answered with EHLO when an extension may be needed, and otherwise with HELO,
// as the dialogue was first designed.
SendMail::Step SendMail::greet()
{
    if (!wantsEhlo()) {
        sendCommand("HELO " + heloName());
        return Step::Hello;
    }
    m_ehlo.clear();
    sendCommand("EHLO " + heloName());
    return Step::Ehlo;
}

SendMail::Step SendMail::answerEhlo()
{
    if (!m_ehlo.refused())
        return afterHello();
    // Without EHLO the server offers no extension: whatever needs one is refused after HELO.
    m_ehlo.clear();
    sendCommand("HELO " + heloName());
    return Step::Hello;
}

// The server has answered EHLO or HELO (or a kept connection goes on): protection first, then
// the login, then the message.
SendMail::Step SendMail::afterHello()
{
    if (m_security == SmtpSecurity::StartTls && !m_tls.active()) {
        // No fall back to plain text: the owner asked for protection.
        if (!m_ehlo.startTls()) {
            failSend(SendMailError::Tls_Error, "STARTTLS not offered by " + m_smtpServer);
            return m_step;
        }
        sendCommand("STARTTLS");
        return Step::StartTls;
    }
    if (!m_authUser.empty() && !m_authenticated)
        return authenticate();
    return sendMailFrom();
}

// A negative final reply ends the send, with the error of what it answered.
void SendMail::refuseNegativeReply(std::string_view reply)
{
    if (m_step == Step::Auth)
        failSend(SendMailError::Authentication_Failed, "Authentication failed: " + std::string(reply));
    else if (m_step == Step::StartTls)
        failSend(SendMailError::Tls_Error, "STARTTLS refused: " + std::string(reply));
    else
        refuseReply("Unexpected response: ", reply);
}

void SendMail::failSend(SendMailError error, std::string_view text)
{
    DoMailError(error, text);
    AbortSend();
}

// Starts the handshake: after the reply to STARTTLS, or at the connection for implicit TLS.
void SendMail::beginTls()
{
    if (!m_tls.begin({m_smtpServer, m_caFile, m_verifyCertificates})) {
        failSend(SendMailError::Tls_Error, m_tls.failure());
        return;
    }
    m_step = Step::Handshake;
    driveHandshake();
}

// Feeds the handshake what one read returned. True once the handshake is done and the send
// goes on.
bool SendMail::continueHandshake()
{
    m_replyInProgress = true;
    const std::string received = receiveFromSocket();
    if (!CheckSocketError()) {
        m_tls.receive(received);
        driveHandshake();
    }
    m_replyInProgress = false;
    return !m_aborted && m_step != Step::Handshake;
}

void SendMail::driveHandshake()
{
    const TlsChannel::Progress progress = m_tls.handshake();
    if (progress == TlsChannel::Progress::Failed) {
        failSend(SendMailError::Tls_Error, m_tls.failure());
        return;
    }
    flushToSocket(); // the handshake's next records
    if (m_aborted)
        return;
    if (progress == TlsChannel::Progress::Done) {
        tlsEstablished();
        return;
    }
    // The server's records are awaited: from the client's last ones, however slowly they come.
    if (!m_replyTimer.isActive())
        armReplyTimer();
}

void SendMail::tlsEstablished()
{
    DoMailInfo(SendMailInfo::Tls_Started, m_tls.description());
    if (m_security == SmtpSecurity::ImplicitTls) {
        m_step = Step::Greeting; // awaited since the connection, now through TLS
        armReplyTimer();
        return;
    }
    // RFC 3207 4.2: what the server said before is forgotten; it is asked again.
    m_ehlo.clear();
    sendCommand("EHLO " + heloName());
    if (!m_aborted)
        m_step = Step::Ehlo;
}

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
        m_loginAnswers = {encodeBase64(m_authUser), encodeBase64(m_authPassword.text())};
        sendCommand("AUTH LOGIN");
    } else {
        failSend(SendMailError::Authentication_Failed, "AUTH PLAIN or LOGIN not offered by " + m_smtpServer);
        return m_step;
    }
    return Step::Auth;
}

// A reply to AUTH: a challenge (334) gets the next answer, success (235) goes on to the message.
SendMail::Step SendMail::answerAuth(const ReplyLine &reply)
{
    if (reply.positiveCompletion) {
        m_authenticated = true;
        forgetLoginAnswers();
        DoMailInfo(SendMailInfo::Authenticated, m_authUser);
        return sendMailFrom();
    }
    if (!reply.text.starts_with("334") || m_loginAnswers.empty()) {
        forgetLoginAnswers();
        failSend(SendMailError::Authentication_Failed, "Authentication failed: " + reply.text);
        return m_step;
    }
    std::string answer = std::move(m_loginAnswers.front());
    m_loginAnswers.erase(m_loginAnswers.begin());
    // The user name is shown as it goes out; the password, the last answer, is not.
    sendCommand(answer, m_loginAnswers.empty() ? hidden : std::string_view(answer));
    wipeText(answer);
    return Step::Auth;
}

void SendMail::forgetLoginAnswers()
{
    for (std::string &answer : m_loginAnswers)
        wipeText(answer);
    m_loginAnswers.clear();
}

// RFC 1122 3.2.1.3: 127.0.0.0/8 never leaves the machine.
bool SendMail::onLoopback() const
{
    return m_serverAddress.starts_with("127.");
}

// MAIL FROM, unless the message is known to be larger than the server takes.
SendMail::Step SendMail::sendMailFrom()
{
    if (const std::optional<std::uint64_t> limit = m_ehlo.sizeLimit()) {
        const std::uint64_t size = knownMessageSize();
        if (size > *limit) {
            failSend(SendMailError::Message_Too_Large, "Message too large: at least " + std::to_string(size)
                                                           + " bytes, the server takes at most "
                                                           + std::to_string(*limit));
            return m_step;
        }
    }
    if (m_utf8Addresses && refuseUtf8Addresses())
        return m_step;
    sendCommand("MAIL FROM:<" + envelopeAddress(m_fromAddress) + ">" + (m_utf8Addresses ? " SMTPUTF8" : ""));
    return Step::MailFrom;
}

// RFC 6531: an address beyond ASCII goes out in UTF-8, and only to a server that offers
// SMTPUTF8; anything else would reach it as bytes of another character set. Refused before MAIL
// FROM, as is an address that no longer fits whole in its command once in UTF-8.
bool SendMail::refuseUtf8Addresses()
{
    const std::vector<std::string> addresses = envelopeAddresses();
    const auto beyondAscii = std::find_if(addresses.begin(), addresses.end(), HasEightBit);
    if (!m_ehlo.smtpUtf8()) {
        failSend(SendMailError::Mail_Destination_Error,
                 "SMTPUTF8 not offered by " + m_smtpServer + ", which the address " + *beyondAscii + " needs");
        return true;
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::size_t limit = i == 0 ? maxSenderLength - std::string_view(" SMTPUTF8").size() : maxRecipientLength;
        if (latin1ToUtf8(addresses[i]).size() > limit) {
            failSend(SendMailError::Mail_Destination_Error,
                     "The address " + addresses[i] + " is longer than " + std::to_string(limit) + " bytes in UTF-8");
            return true;
        }
    }
    return false;
}

std::vector<std::string> SendMail::envelopeAddresses() const
{
    std::vector<std::string> addresses{m_fromAddress};
    for (const StringList *list : {&m_listTo, &m_listcc, &m_listBcc}) {
        for (const std::string &line : *list)
            addresses.push_back(SplitRecipient(line).address);
    }
    return addresses;
}

std::string SendMail::envelopeAddress(const std::string &address) const
{
    return m_utf8Addresses ? latin1ToUtf8(address) : address;
}

// What the message holds at the least, without composing it: the text and the attachments'
// bytes, which every encoding keeps or makes larger. Fed text and the header are not counted;
// a message this count lets pass may still exceed the limit, and the server then refuses it.
std::uint64_t SendMail::knownMessageSize() const
{
    std::uint64_t size = 0;
    for (const std::string &line : m_mailText)
        size += line.size() + 2;
    for (const std::string &path : m_attachments) {
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) {
            const std::uintmax_t bytes = std::filesystem::file_size(path, error);
            size += error ? 0 : bytes;
        }
    }
    return size;
}
