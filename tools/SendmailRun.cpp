#include "tools/SendmailRun.h"

#include "mail/AttachmentFile.h"
#include "mail/LoginRefusal.h"
#include "mail/MessageIdentity.h"
#include "mail/Recipient.h"
#include "mail/SecretText.h"
#include "mail/SendMail.h"
#include "mail/TMirtSocket.h"
#include "mail/TlsChannel.h"
#include "oauth/MailToken.h"
#include "tools/ContentTypeGuess.h"
#include "tools/EventText.h"
#include "tools/SmtpPassword.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The message text as lines: a line ends at LF, with or without CR before it.
StringList textLines(const std::string &text)
{
    StringList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

enum class ReadResult { Read, CannotRead, TooLong };

// Everything `fd` holds, up to largestMessageTextBytes.
ReadResult readAll(int fd, std::string &bytes)
{
    struct stat status{};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        bytes.reserve(std::min<std::size_t>(std::size_t(status.st_size), largestMessageTextBytes));
    char block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadResult::CannotRead; // a directory among others
        if (got == 0)
            return ReadResult::Read;
        if (bytes.size() + std::size_t(got) > largestMessageTextBytes)
            return ReadResult::TooLong;
        bytes.append(block, std::size_t(got));
    }
}

// Why the mail component refused an attachment, in the terms of the options that describe it.
// The options allow only as many attachments as there are slots, and known encodings: what is
// left is a text of the slot.
std::string attachmentRefusal(const AttachmentSlot &slot)
{
    const std::optional<AttachmentSlotFault> fault = findAttachmentSlotFault(slot);
    if (!fault)
        return "the mail component refused the attachment " + slot.path;
    std::string text;
    switch (fault->text) {
    case AttachmentText::Name:
        text = "--name";
        break;
    case AttachmentText::ContentType:
        text = "--content-type";
        break;
    case AttachmentText::Disposition:
        text = "--disposition";
        break;
    case AttachmentText::Description:
        text = "--description";
        break;
    case AttachmentText::Path:
        return "the file name " + slot.path + " holds CR, LF or NUL";
    }
    text += " for " + slot.path;
    if (fault->fault == AttachmentTextFault::HoldsCrLfOrNul)
        return text + " holds CR, LF or NUL";
    return text + " is longer than " + std::to_string(largestAttachmentTextBytes(fault->text)) + " characters";
}

} // namespace

SendmailRun::SendmailRun(SendMail &mail, const SendmailOptions &options, std::FILE *out, std::FILE *err)
    : m_mail(mail)
    , m_options(options)
    , m_out(out)
    , m_err(err)
    , m_progressBar(!options.events && ::isatty(::fileno(err)))
{
}

bool SendmailRun::start()
{
    const SendmailOptions &o = m_options;
    if (!setSecurity() || (o.textFile && !readMessageText(*o.textFile)) || !checkAttachments()
        || (o.oauth2() && !fetchToken()))
        return false;

    m_mail.setSMTP_Server(o.server);
    m_mail.setSMTP_Port(o.serverPort());
    m_mail.setFROM_Address(o.fromAddress);
    m_mail.setFROM_Name(o.fromName);
    m_mail.setHeloName(o.heloName);
    m_mail.setQualifiedHelo(true);
    StringList to = o.to;
    if (!to.empty()) {
        // The first --to is the first recipient.
        const Recipient first = SplitRecipient(to.front());
        to.erase(to.begin());
        m_mail.setTO_Address(first.address);
        m_mail.setTO_Name(first.name);
    }
    m_mail.setListTo(to);
    m_mail.setListcc(o.cc);
    m_mail.setListBcc(o.bcc);
    m_mail.setSubject(o.subject);
    StringList headers = o.headers;
    addMessageIdentity(headers, o.fromAddress, std::time(nullptr));
    m_mail.setHeaders(headers);
    m_mail.setTimeoutArp(o.lookupTimeout);
    m_mail.setTimeoutConnect(o.connectTimeout);
    m_mail.setTimeoutReply(o.replyTimeout);

    // Event lines go out one by one, so that a script reading them follows the send. Without
    // them, the reports of every line and block are of no use, or only to the progress bar.
    if (m_options.events)
        std::setvbuf(m_out, nullptr, _IOLBF, 1 << 16);
    else if (m_progressBar)
        m_mail.setUnreportedInfo({SendMailInfo::Data_Sent});
    else
        m_mail.setUnreportedInfo(
            {SendMailInfo::Data_Sent, SendMailInfo::Attachment_Progress, SendMailInfo::Text_Progress});
    m_mail.setOnMailInfo([this](SendMail *, SendMailInfo info, const std::string &text) {
        if (m_options.events)
            printEvent("info", sendMailInfoName(info), text);
        onInfo(info, text);
    });
    m_mail.setOnMailError([this](SendMail *, SendMailError error, const std::string &text) {
        if (m_options.events)
            printEvent("error", sendMailErrorName(error), text);
        onError(text);
    });
    m_mail.setOnDone([this](QObject *) {
        if (m_options.events)
            std::fprintf(m_out, "done\n");
        onDone();
    });
    m_mail.setAction(TMailAction::Send_Mail);
    return true;
}

bool SendmailRun::setSecurity()
{
    const SendmailOptions &o = m_options;
    m_mail.setSecurity(o.security);
    m_mail.setCaFile(o.caFile);
    m_mail.setVerifyCertificates(!o.insecure);
    // A CA file that cannot serve is a command line that makes no sense: named before connecting.
    if (!o.caFile.empty() && !o.insecure) {
        if (const std::string fault = TlsChannel::caFileFault(o.caFile); !fault.empty()) {
            printDiagnostic(m_err, fault);
            return false;
        }
    }
    if (o.user.empty() || o.oauth2())
        return true;
    try {
        SmtpPassword found = findSmtpPassword(o.user, o.server, o.passwordFile);
        if (!found.warning.empty())
            printDiagnostic(m_err, "warning: " + found.warning);
        m_mail.setAuth_Password(found.password);
        wipeText(found.password);
    } catch (const std::invalid_argument &error) {
        printDiagnostic(m_err, error.what());
        return false;
    }
    m_mail.setAuth_User(o.user);
    return true;
}

// The token for the one connection the tool makes, asked for now; the command's error output
// is shown whatever it came to. The login is --user, else the user the source names (an online
// account's), else the sender (SendMail's own choice for a token without a user).
bool SendmailRun::fetchToken()
{
    const SendmailOptions &o = m_options;
    SecretText token;
    const MailToken found = fetchMailToken(o.oauth2Command ? TokenSource::Command : TokenSource::OnlineAccount,
                                           o.oauth2Command.value_or(std::string()), o.fromAddress, token);
    if (!found.errorOutput.empty())
        printDiagnostic(m_err, "the token command said: " + found.errorOutput);
    if (!found.succeeded) {
        printDiagnostic(m_err, found.failure);
        return false;
    }
    m_mail.setAuth_Token(token.text());
    m_mail.setAuth_User(o.user.empty() ? found.user : o.user);
    return true;
}

bool SendmailRun::readMessageText(const std::string &name)
{
    const bool standardInput = name == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    const ReadResult result = fd < 0 ? ReadResult::CannotRead : readAll(fd, text);
    if (fd >= 0 && !standardInput)
        ::close(fd);
    if (result == ReadResult::CannotRead) {
        printDiagnostic(m_err, "cannot read the message text from " + name);
        return false;
    }
    if (result == ReadResult::TooLong) {
        printDiagnostic(m_err, "the message text from " + name + " is longer than "
                                   + std::to_string(largestMessageTextBytes >> 20) + " MB; attach it instead");
        return false;
    }
    try {
        // ASCII is ISO-8859-1 as it is: a large text is not copied for nothing.
        if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            text = toLatin1(text, "the message text");
        m_mail.MailText() = textLines(text);
    } catch (const std::invalid_argument &error) {
        printDiagnostic(m_err, error.what());
        return false;
    }
    return true;
}

// Every attachment must be a regular file that can be opened; a pipe, a device or a directory
// is refused before anything is sent (opening it never waits). Without --content-type, the
// type is the one the file's name and content suggest.
bool SendmailRun::checkAttachments()
{
    for (AttachmentSlot attachment : m_options.attachments) {
        try {
            const AttachmentFile file(attachment.path);
        } catch (const AttachmentFileError &error) {
            printDiagnostic(m_err, error.what());
            return false;
        }
        if (attachment.contentType.empty())
            attachment.contentType = guessContentType(attachment.path);
        if (!m_mail.addTypedAttachment(attachment)) {
            printDiagnostic(m_err, attachmentRefusal(attachment));
            return false;
        }
    }
    return true;
}

void SendmailRun::printEvent(const char *kind, std::string_view member, const std::string &text)
{
    std::fprintf(m_out, "%s %.*s %s\n", kind, int(member.size()), member.data(), escapeEventText(text).c_str());
}

SendmailExit SendmailRun::exitStatus() const
{
    if (!m_mail.MailSent())
        return SendmailExit::NotSent;
    return m_refusedRecipients.empty() ? SendmailExit::Accepted : SendmailExit::SomeRecipientsRefused;
}

void SendmailRun::onInfo(SendMailInfo info, const std::string &text)
{
    // The tool sends once: the password or the token has served.
    if (info == SendMailInfo::Authenticated) {
        m_mail.wipeAuth_Password();
        m_mail.wipeAuth_Token();
    }
    m_replyJustCame = info == SendMailInfo::Reply_Received;
    if (info == SendMailInfo::Attachment_Failed) {
        // Part of the file may already be on its way: the message would arrive incomplete as
        // if it were whole. The send ends here, without the end of the message.
        m_failedAttachments.push_back(text);
        m_mail.setAction(TMailAction::Cancel_SendMail);
        return;
    }
    if (info == SendMailInfo::Recipient_Refused
        && std::none_of(m_refusedRecipients.begin(), m_refusedRecipients.end(),
                        [&](const RefusedRecipient &refused) { return refused.address == text; }))
        m_refusedRecipients.push_back({text, m_mail.lastReply()});
    if (!m_progressBar)
        return;
    switch (info) {
    case SendMailInfo::Text_Size:
        m_what = "text";
        m_size = std::stoull(text);
        m_done = 0;
        m_shownPercent = -1;
        break;
    case SendMailInfo::Attachment_Started:
        m_what = text;
        m_size = 0;
        m_done = 0;
        m_shownPercent = -1;
        break;
    case SendMailInfo::Attachment_Size:
        m_size = std::stoull(text);
        break;
    case SendMailInfo::Text_Progress:
    case SendMailInfo::Attachment_Progress:
        m_done = std::stoull(text);
        drawProgress();
        break;
    default:
        break;
    }
}

// An error raised by a reply names the command it answered: which step the server refused.
void SendmailRun::onError(const std::string &text)
{
    if (!m_errorText.empty())
        return;
    m_errorText = text;
    m_passwordsRefused = m_mail.lastMailError() == SendMailError::Authentication_Failed && !m_options.oauth2()
                         && refusesPasswords(m_mail.lastReply());
    // Only an error that quotes the reply it came with is the server's refusal of a step (not
    // "STARTTLS not offered by ..."); a reply that came before its command answers none.
    const std::string &reply = m_mail.lastReply();
    if (!m_replyJustCame || reply.empty() || text.find(reply) == std::string::npos
        || text.starts_with("Reply out of sequence"))
        return;
    const std::string &command = m_mail.lastCommand();
    m_errorText += command.empty()  ? " (the server's greeting)"
                   : command == "." ? " (the reply to the end of the message)"
                                    : " (the reply to " + command + ")";
}

// The error's own text is what owners compare; this line says which file it is about.
void SendmailRun::nameSocketsLibrary()
{
    const std::string file = TMirtSocket::DefaultLibraryFile();
    if (file.find('/') != std::string::npos)
        printDiagnostic(m_err, "the sockets library tried was " + file);
    else
        printDiagnostic(m_err, "the sockets library " + file
                                   + " is neither beside the program nor beside its platform library, nor on the "
                                     "system's library path");
}

void SendmailRun::drawProgress()
{
    if (!m_progressBar || m_size == 0)
        return;
    constexpr int width = 30;
    const unsigned long long done = std::min(m_done, m_size);
    const int percent = int(done * 100 / m_size);
    if (percent == m_shownPercent && m_progressShown)
        return; // redraw only when the figure changes
    m_shownPercent = percent;
    const int filled = int(done * width / m_size);
    std::fprintf(m_err, "\r[%s%s] %3d%% %s", std::string(std::size_t(filled), '#').c_str(),
                 std::string(std::size_t(width - filled), ' ').c_str(), percent,
                 escapeEventText(m_what.substr(0, 40)).c_str());
    std::fflush(m_err);
    m_progressShown = true;
}

void SendmailRun::onDone()
{
    if (m_progressShown)
        std::fprintf(m_err, "\r\033[K");
    for (const RefusedRecipient &refused : m_refusedRecipients)
        printDiagnostic(m_err, "the server refused the recipient " + refused.address + ": " + refused.reply);
    for (const std::string &path : m_failedAttachments)
        printDiagnostic(m_err, path + " could not be sent whole, so the message was not sent");
    if (m_mail.MailSent()) {
        if (!m_options.events)
            std::fprintf(m_out, "Message accepted by %s\n", m_options.server.c_str());
    } else if (!m_errorText.empty() || m_failedAttachments.empty()) {
        printDiagnostic(m_err, m_errorText.empty() ? "the message was not sent" : m_errorText);
        if (m_mail.lastMailError() == SendMailError::Winsock_Not_Initialized)
            nameSocketsLibrary();
        if (m_passwordsRefused)
            printDiagnostic(m_err, std::string(passwordsRefusedWords) + " (--oauth2-online-account, --oauth2-command)");
    }
    m_mail.wipeAuth_Password();
    m_mail.wipeAuth_Token();
    std::fflush(m_out);
    std::fflush(m_err);
    QCoreApplication::exit(int(exitStatus()));
}
