#include "mail/SendMail.h"

#include "mail/ServerText.h"

namespace {

constexpr UINT doneMessage = WM_USER + 2;

} // namespace

SendMail::SendMail(QObject *owner)
    : TMirtSocket(owner)
{
    OnMessage = [this](WindowMessage &message) { DoneMessage(message); };
    m_replyTimer.setSingleShot(true);
    m_replyTimer.callOnTimeout([this] { replyTimedOut(); });
}

SendMail::~SendMail() = default;

void SendMail::setSMTP_Server(const std::string &server)
{
    m_smtpServer = server;
    if (server.empty())
        return;
    const ServerText kind = classifyServerText(server);
    m_serverAddress = kind == ServerText::DottedAddress ? server : std::string();
    m_serverHostName = kind == ServerText::HostName ? server : std::string();
    m_serverNamesNothing = kind == ServerText::Neither;
}

void SendMail::setAction(TMailAction action)
{
    switch (action) {
    case TMailAction::Send_Mail:
        StartSend();
        break;
    case TMailAction::Cancel_SendMail:
        m_lastMailError = SendMailError::Cancelled;
        AbortSend();
        break;
    case TMailAction::None:
        break;
    }
}

void SendMail::setWinsockStarted(bool started)
{
    if (started)
        StartWinsock();
    else
        UnloadWinsock();
}

bool SendMail::addTypedAttachment(const AttachmentSlot &slot)
{
    const bool known = static_cast<unsigned>(slot.encoding) <= static_cast<unsigned>(AttachmentEncoding::Uuencode);
    if (m_attachments.size() >= attachmentSlotCount || findAttachmentSlotFault(slot) || !known)
        return false;
    m_attachments.push_back(slot.path);
    m_slots[m_attachments.size() - 1] = std::make_unique<AttachmentSlot>(slot);
    return true;
}

const AttachmentSlot *SendMail::attachmentSlot(int line) const
{
    if (line < 1 || line > attachmentSlotCount)
        return nullptr;
    return m_slots[std::size_t(line - 1)].get();
}

void SendMail::setUnreportedInfo(std::initializer_list<SendMailInfo> codes)
{
    m_unreportedInfo.reset();
    for (const SendMailInfo code : codes)
        m_unreportedInfo.set(std::size_t(code));
}

bool SendMail::reported(SendMailInfo info) const
{
    return m_onMailInfo && !m_unreportedInfo.test(std::size_t(info));
}

void SendMail::DoMailInfo(SendMailInfo info, std::string_view text)
{
    if (reported(info))
        m_onMailInfo(this, info, std::string(text));
}

void SendMail::DoMailError(SendMailError error, std::string_view text)
{
    m_lastMailError = error;
    if (m_onMailError)
        m_onMailError(this, error, std::string(text));
}

void SendMail::postDone()
{
    PostMessageA(windowHandle(), doneMessage, 0, 0);
}

void SendMail::DoneMessage(WindowMessage &message)
{
    if (message.message != doneMessage)
        return;
    m_busy = false;
    // A copy: the handler may destroy the component.
    if (const TNotifyEvent handler = m_onDone)
        handler(this);
}
