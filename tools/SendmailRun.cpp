#include "tools/SendmailRun.h"

#include "mail/Recipient.h"
#include "mail/SendMail.h"
#include "tools/EventText.h"

#include <QCoreApplication>

#include <fstream>
#include <iostream>
#include <iterator>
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

bool readAll(std::istream &in, std::string &bytes)
{
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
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
    if (o.textFile) {
        std::string text;
        bool read = false;
        if (*o.textFile == "-") {
            read = readAll(std::cin, text);
        } else {
            std::ifstream file(*o.textFile, std::ios::binary);
            read = file && readAll(file, text);
        }
        if (!read) {
            std::fprintf(m_err, "vorpa-sendmail: cannot read the message text from %s\n", o.textFile->c_str());
            return false;
        }
        try {
            m_mail.setMailText(textLines(toLatin1(text, "the message text")));
        } catch (const std::invalid_argument &error) {
            std::fprintf(m_err, "vorpa-sendmail: %s\n", error.what());
            return false;
        }
    }
    for (const AttachmentSlot &attachment : o.attachments) {
        if (!std::ifstream(attachment.path, std::ios::binary)) {
            std::fprintf(m_err, "vorpa-sendmail: cannot read %s\n", attachment.path.c_str());
            return false;
        }
        if (!m_mail.addTypedAttachment(attachment)) {
            std::fprintf(m_err, "vorpa-sendmail: the description of %s is too long or holds a line break\n",
                         attachment.path.c_str());
            return false;
        }
    }

    m_mail.setSMTP_Server(o.server);
    m_mail.setSMTP_Port(o.port);
    m_mail.setFROM_Address(o.fromAddress);
    m_mail.setFROM_Name(o.fromName);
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
    m_mail.setHeaders(o.headers);
    m_mail.setTimeoutArp(o.lookupTimeout);
    m_mail.setTimeoutConnect(o.connectTimeout);
    m_mail.setTimeoutReply(o.replyTimeout);

    // Event lines go out one by one, so that a script reading them follows the send.
    if (m_options.events)
        std::setvbuf(m_out, nullptr, _IOLBF, 1 << 16);
    m_mail.setOnMailInfo([this](SendMail *, SendMailInfo info, std::string text) {
        if (m_options.events)
            printEvent("info", sendMailInfoName(info), text);
        onInfo(info, text);
    });
    m_mail.setOnMailError([this](SendMail *, SendMailError error, std::string text) {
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

void SendmailRun::printEvent(const char *kind, std::string_view member, const std::string &text)
{
    std::fprintf(m_out, "%s %.*s %s\n", kind, int(member.size()), member.data(), escapeEventText(text).c_str());
}

int SendmailRun::exitStatus() const
{
    return m_mail.MailSent() ? 0 : 1;
}

void SendmailRun::onInfo(SendMailInfo info, const std::string &text)
{
    if (info == SendMailInfo::Attachment_Failed)
        m_failedAttachments += (m_failedAttachments.empty() ? "" : ", ") + text;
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

void SendmailRun::onError(const std::string &text)
{
    if (m_errorText.empty())
        m_errorText = text;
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
                 std::string(std::size_t(width - filled), ' ').c_str(), percent, m_what.substr(0, 40).c_str());
    std::fflush(m_err);
    m_progressShown = true;
}

void SendmailRun::onDone()
{
    if (m_progressShown)
        std::fprintf(m_err, "\r\033[K");
    if (!m_failedAttachments.empty())
        std::fprintf(m_err, "vorpa-sendmail: not attached: %s\n", m_failedAttachments.c_str());
    if (m_mail.MailSent()) {
        if (!m_options.events)
            std::fprintf(m_out, "Message accepted by %s\n", m_options.server.c_str());
    } else {
        std::fprintf(m_err, "vorpa-sendmail: %s\n",
                     m_errorText.empty() ? "the message was not sent" : m_errorText.c_str());
    }
    std::fflush(m_out);
    std::fflush(m_err);
    QCoreApplication::exit(exitStatus());
}
