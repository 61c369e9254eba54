/*
 * Gives the component's owner-facing side: property setters, the Action write, the attachment
 * slots, and the reporting of progress, errors and the end of a send. Each entry from outside,
 * whether an Action write or the reply timer firing, runs inside enterComponent. Each call to an
 * owner's info or error handler runs through callOut, so a handler that destroys the component
 * unwinds cleanly. The end of a send is posted as a window message, and DoneMessage clears m_busy
 * only when that message arrives, before OnDone runs.
 */
#include "mail/SendMail.h"

#include "mail/ComponentLife.h"
#include "mail/ServerText.h"
#include "mail/TextFields.h"

namespace {

// Private message posted to the socket's own window; DoneMessage ignores every other message that
// reaches it.
constexpr UINT doneMessage = WM_USER + 2;

} // namespace

SendMail::SendMail(QObject *owner)
    : TMirtSocket(owner)
{
    OnMessage = [this](WindowMessage &message) { DoneMessage(message); };
    m_replyTimer.setSingleShot(true);
    // The time-out enters the component like a socket event, so a handler that destroys it inside
    // replyTimedOut ends the call there.
    m_replyTimer.callOnTimeout([this] { enterComponent([this] { replyTimedOut(); }); });
}

SendMail::~SendMail() = default;

void SendMail::setSMTP_Server(const std::string &server)
{
    m_smtpServer = server;
    if (server.empty())
        return;
    // Every non-empty write resets all three fields, so exactly one describes the text: a dotted
    // address fills m_serverAddress and clears m_serverHostName and m_serverNamesNothing.
    const ServerText kind = classifyServerText(server);
    m_serverAddress = kind == ServerText::DottedAddress ? server : std::string();
    m_serverHostName = kind == ServerText::HostName ? server : std::string();
    m_serverNamesNothing = kind == ServerText::Neither;
}

void SendMail::setAction(TMailAction action)
{
    enterComponent([&] {
        switch (action) {
        case TMailAction::Send_Mail:
            StartSend();
            break;
        case TMailAction::Cancel_SendMail:
            m_lastMailError = SendMailError::Cancelled;
            // Between sends the last send's end does not hold a cancel back: it still drops a
            // kept connection and clears the recipients, and OnDone follows.
            if (!m_busy)
                m_aborted = false;
            AbortSend();
            break;
        case TMailAction::None:
            break;
        }
    });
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
    // The unsigned cast turns any value outside the enum, a negative one included, into one above
    // Uuencode, so a single comparison rejects both.
    const bool known = static_cast<unsigned>(slot.encoding) <= static_cast<unsigned>(AttachmentEncoding::Uuencode);
    if (m_attachments.size() >= attachmentSlotCount || findAttachmentSlotFault(slot) || !known)
        return false;
    m_attachments.push_back(slot.path);
    // The slot sits at the new line's index: a third attachment line is described by m_slots[2].
    m_slots[m_attachments.size() - 1] = std::make_unique<AttachmentSlot>(slot);
    return true;
}

void SendMail::setAttachments(const StringList &lines)
{
    m_attachments = lines;
    for (std::unique_ptr<AttachmentSlot> &slot : m_slots)
        slot.reset();
}

const AttachmentSlot *SendMail::attachmentSlot(int line) const
{
    return line < 1 ? nullptr : slotFor(std::size_t(line));
}

AttachmentSlot *SendMail::slotFor(std::size_t line) const
{
    if (line < 1 || line > attachmentSlotCount || line > m_attachments.size())
        return nullptr;
    AttachmentSlot *slot = m_slots[line - 1].get();
    // The path check makes a slot whose line was edited through Attachments() describe nothing.
    return slot && slot->path == m_attachments[line - 1] ? slot : nullptr;
}

void SendMail::setUnreportedInfo(std::initializer_list<SendMailInfo> codes)
{
    m_unreportedInfo.reset();
    for (const SendMailInfo code : codes)
        m_unreportedInfo.set(std::size_t(code));
}

bool SendMail::reported(SendMailInfo info) const
{
    // With no handler nothing is reported, so callers can skip building the report's text.
    return m_onMailInfo && !m_unreportedInfo.test(std::size_t(info));
}

// A handler that destroys the component ends the component's calls (callOut).
void SendMail::DoMailInfo(SendMailInfo info, std::string_view text)
{
    if (reported(info))
        callOut(this, [&] { m_onMailInfo(this, info, std::string(text)); });
}

void SendMail::DoMailError(SendMailError error, std::string_view text)
{
    // Recorded even without a handler, so lastMailError() still shows the failure.
    m_lastMailError = error;
    if (m_onMailError)
        callOut(this, [&] { m_onMailError(this, error, std::string(text)); });
}

void SendMail::postDone()
{
    PostMessageA(windowHandle(), doneMessage, 0, 0);
}

void SendMail::DoneMessage(WindowMessage &message)
{
    if (message.message != doneMessage)
        return;
    // Cleared first so that a Send_Mail from OnDone starts a new send instead of getting
    // Send_Busy.
    m_busy = false;
    // The handler may destroy the component: nothing follows it.
    m_onDone(static_cast<QObject *>(this));
}
