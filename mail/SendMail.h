#pragma once

#include "mail/AttachmentSlot.h"
#include "mail/ComponentLife.h"
#include "mail/EhloReply.h"
#include "mail/MessageSink.h"
#include "mail/PackedLines.h"
#include "mail/RecipientCursor.h"
#include "mail/ReplyReader.h"
#include "mail/SecretText.h"
#include "mail/SendMailTypes.h"
#include "mail/TMirtSocket.h"
#include "mail/TlsChannel.h"
#include "mail/mime/DotStuffer.h"

#include <QTimer>

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MessageText;
class SendMail;

using TSendMailInfoEvent = std::function<void(SendMail *Sender, SendMailInfo info, std::string addinfo)>;
using TSendMailErrorEvent = std::function<void(SendMail *Sender, SendMailError error, std::string addinfo)>;
using TSendMailEvent = std::function<void(SendMail *Sender, std::string &data)>;

// Delivers one e-mail message at a time to an SMTP server (RFC 821 dialogue, RFC 822 header,
// MIME parts with quoted-printable, base64, uuencoded and plain attachments). The owner fills
// the properties, writes Send_Mail to Action and learns the outcome from OnMailInfo,
// OnMailError and finally OnDone; nothing blocks. Runs on the thread of its socket's window.
//
// The component is built on its socket, whose events it takes for itself: an owner reaches
// only the properties below, never the socket's event slots or operations.
//
// Re-entrancy. A send advances by events: the end of the host name lookup (DoLookupDone),
// the socket's OnConnect (SocketConnected), OnRead (DataArrived), OnDisconnect (SocketClosed)
// and OnTimeout (ConnectTimedOut), the reply timer (replyTimedOut) and the posted done
// message (DoneMessage). Whenever the component hands data to the socket it first lets the
// thread handle every pending message, so any of these, and the owner's own handlers (a
// Cancel_SendMail, a Send_Mail), may run in the middle of a line of the dialogue or of the
// message. Three flags keep that safe:
// - m_replyInProgress is set while a reply line is handled, which includes the whole message
//   after DATA, and while a step of the TLS handshake runs: an OnRead that arrives meanwhile
//   only sets m_readDeferred and returns, and the DataArrived that is handling the line reads
//   the new bytes once the line is done. No reply is ever handled inside another, and the
//   handshake is never driven inside itself.
// - m_aborted is set by AbortSend (every error, time-out and cancel, from wherever it comes)
//   and by SocketClosed. The send loops test it after handling the pending messages, and the
//   session and the message writer before every line, block, recipient and attachment, so a
//   send stops at the next test. Once it is set nothing is sent, no further error is
//   reported, AbortSend does nothing, and DataArrived, SocketClosed and the reply timer
//   return at once.
// - m_busy is set from Send_Mail until DoneMessage runs: a Send_Mail meanwhile only reports
//   Send_Busy. The done message is posted, never handled at once, so OnDone runs from the
//   event loop after the handler that ended the send has returned, with m_busy already clear.
//   m_aborted belongs to the send it ended: a Cancel_SendMail between sends (m_busy clear)
//   still cancels, dropping a kept connection and clearing the recipients, and OnDone follows.
// OnTimeout comes only while the socket counts down a lookup or a connect, and DoLookupDone
// only after StartSend asked for a lookup; neither can meet a reply or the message.
//
// The owner's code. A call of OnMailInfo, OnMailError, OnFeedData or OnDone holds the handler it
// started with (EventHandler, ComponentLife.h), so a handler may assign another handler to its
// own event. A handler (or anything the event loop runs
// while the component waits for its socket) may also destroy the component: callOut
// (ComponentLife.h) notices that when the code returns and unwinds every frame of the
// component without touching it, up to the event or the Action write that entered it, where
// enterComponent ends the call.
//
// Replies in sequence. m_awaitingReply is set from the connection (the greeting) and from each
// command until the final line of its reply, and is clear while the message goes out and on
// an idle kept connection: a line that comes while it is clear ends the send as "Reply out of
// sequence", and so do bytes already received when a command or the closing "." is about to
// go out (sendCommand looks first). The reply timer counts only time spent waiting on the
// server: it runs from the connection (the greeting) and from each command until its final
// reply line, and while the socket takes nothing of what is to go out. It is not restarted by
// what the server sends, so it bounds a whole reply, however slowly or endlessly the server
// sends it; reading the owner's input or the attachment files between pieces never counts. It
// bounds the TLS handshake the same way: from the reply to STARTTLS (or the connection) and from
// each of the client's handshake records.
//
// Data_Sent. Commands go out at once and the message is gathered into larger pieces; each
// piece is reported once the socket has taken all of it, so after an abort the reports name
// only bytes the socket was given.
//
// TLS. While m_tls is active every byte goes through it: the primitives still report the text
// (Data_Sent is never a TLS record), flushToSocket hands the socket the session's records, and
// ReceiveText returns decrypted text. During the handshake (Step::Handshake) DataArrived feeds
// the handshake instead of the reply reader.
class SendMail
    : private TMirtSocket
    , private MessageSink {
public:
    explicit SendMail(QObject *owner = nullptr);
    ~SendMail() override;

    // Published properties, in the order an owner stores them
    const std::string &SMTP_Server() const { return m_smtpServer; }
    // A dotted address, or a host name to look up (ServerText.h); a text that is neither is
    // refused by the next Send_Mail with Invalid_Address. An empty text changes nothing.
    void setSMTP_Server(const std::string &server);
    const std::string &FROM_Name() const { return m_fromName; }
    void setFROM_Name(const std::string &name) { m_fromName = name; }
    const std::string &FROM_Address() const { return m_fromAddress; }
    void setFROM_Address(const std::string &address) { m_fromAddress = address; }
    const std::string &TO_Name() const { return m_toName; }
    void setTO_Name(const std::string &name) { m_toName = name; }
    const std::string &TO_Address() const { return m_toAddress; }
    void setTO_Address(const std::string &address) { m_toAddress = address; }
    const std::string &Subject() const { return m_subject; }
    void setSubject(const std::string &subject) { m_subject = subject; }
    std::uint16_t SMTP_Port() const { return m_smtpPort; }
    void setSMTP_Port(std::uint16_t port) { m_smtpPort = port; }
    TMailAction Action() const { return TMailAction::None; }
    void setAction(TMailAction action);
    const TSendMailInfoEvent &OnMailInfo() const { return m_onMailInfo.get(); }
    void setOnMailInfo(TSendMailInfoEvent handler) { m_onMailInfo.set(std::move(handler)); }
    const TSendMailErrorEvent &OnMailError() const { return m_onMailError.get(); }
    void setOnMailError(TSendMailErrorEvent handler) { m_onMailError.set(std::move(handler)); }
    StringList &MailText() { return m_mailText; }
    void setMailText(const StringList &lines) { m_mailText = lines; }
    // Beside MailText: the text as PackedLines, shared with the owner and never copied (a text
    // of millions of lines costs its bytes), sent in MailText's place while it is set.
    const std::shared_ptr<const PackedLines> &MailPackedLines() const { return m_mailPackedLines; }
    void setMailPackedLines(std::shared_ptr<const PackedLines> lines) { m_mailPackedLines = std::move(lines); }
    StringList &Listcc() { return m_listcc; }
    void setListcc(const StringList &lines) { m_listcc = lines; }
    StringList &ListBcc() { return m_listBcc; }
    void setListBcc(const StringList &lines) { m_listBcc = lines; }
    StringList &ListTo() { return m_listTo; }
    void setListTo(const StringList &lines) { m_listTo = lines; }
    // The attachment files, one path a line. Writing the list drops every typed-attachment
    // slot; a slot applies only while its line names its path (see addTypedAttachment).
    StringList &Attachments() { return m_attachments; }
    void setAttachments(const StringList &lines);
    StringList &Headers() { return m_headers; }
    void setHeaders(const StringList &lines) { m_headers = lines; }
    const TSendMailEvent &OnFeedData() const { return m_onFeedData.get(); }
    void setOnFeedData(TSendMailEvent handler) { m_onFeedData.set(std::move(handler)); }
    bool KeepConnectionOpen() const { return m_keepConnectionOpen; }
    void setKeepConnectionOpen(bool keep) { m_keepConnectionOpen = keep; }
    // Whether the sockets library is started; writing false stops and unloads it.
    using TMirtSocket::WinsockStarted;
    void setWinsockStarted(bool started);
    const std::string &Version() const { return m_version; }
    void setVersion(const std::string &) {}
    // Limits for connecting and for looking up the server's name, in seconds; 0: no limit.
    using TMirtSocket::setTimeoutArp;
    using TMirtSocket::setTimeoutConnect;
    using TMirtSocket::TimeoutArp;
    using TMirtSocket::TimeoutConnect;
    const TNotifyEvent &OnDone() const { return m_onDone.get(); }
    void setOnDone(TNotifyEvent handler) { m_onDone.set(std::move(handler)); }
    // How long, in seconds, the component waits for the server once connected: for each
    // whole reply (the greeting from the connection, any other from its command), and for the
    // socket to take more of the message. 0 waits for ever. The reply to the end of the data
    // gets endOfDataReplySeconds when that is longer.
    std::int32_t TimeoutReply() const { return m_timeoutReply; }
    void setTimeoutReply(std::int32_t seconds) { m_timeoutReply = seconds; }

    // Transport security and login. None of them set: HELO and the dialogue as first designed.
    // Any of them set: EHLO (HELO when the server does not know it). Security StartTls needs
    // the server to offer STARTTLS, ImplicitTls speaks TLS from the connection on; SMTP_Port is
    // never changed (defaultSmtpPort gives the usual one). Certificates are checked against the
    // system's trust store and CaFile (PEM) and must name SMTP_Server as written (a host name or
    // an address); VerifyCertificates false skips that check and is meant for tests. With
    // Auth_User set the send logs in with AUTH PLAIN, or LOGIN where only that is offered, and
    // only over TLS or to a server on the loopback network; with Auth_Token set, with the token
    // (below) instead.
    SmtpSecurity Security() const { return m_security; }
    void setSecurity(SmtpSecurity security) { m_security = security; }
    const std::string &Auth_User() const { return m_authUser; }
    void setAuth_User(const std::string &user) { m_authUser = user; }
    // The password is held as a secret (SecretText.h): the process is not dumpable while it
    // is, and every copy the component makes of it is overwritten once it is sent.
    // wipeAuth_Password overwrites and clears it, for an owner that needs it no more (the login
    // is done, Authenticated) or that will not send again.
    const std::string &Auth_Password() const { return m_authPassword.text(); }
    void setAuth_Password(const std::string &password) { m_authPassword.assign(password); }
    void wipeAuth_Password() { m_authPassword.wipe(); }
    // An OAuth2 access token, held as a secret like the password; none by default. With a token
    // set the send logs in with it instead of the password, as Auth_User or, when that is empty,
    // as FROM_Address: OAUTHBEARER (RFC 7628) where the server offers it, else XOAUTH2, and only
    // over TLS, to a server on the loopback network too. wipeAuth_Token overwrites and clears it.
    const std::string &Auth_Token() const { return m_authToken.text(); }
    void setAuth_Token(const std::string &token) { m_authToken.assign(token); }
    void wipeAuth_Token() { m_authToken.wipe(); }
    const std::string &CaFile() const { return m_caFile; }
    void setCaFile(const std::string &path) { m_caFile = path; }
    bool VerifyCertificates() const { return m_verifyCertificates; }
    void setVerifyCertificates(bool verify) { m_verifyCertificates = verify; }
    // The SHA-256 digest (32 bytes) of the certificate the user trusts for this server
    // (TlsChannel::Settings::trustedSha256); empty for none.
    void setTrustedCertificate(const std::string &sha256) { m_trustedCertificate = sha256; }
    // The TLS session of the last send, for why its handshake failed and the certificate met.
    const TlsChannel &tlsChannel() const { return m_tls; }
    // The character set that 8-bit MailText is labelled with: "ISO-8859-1", the system's own
    // text, unless the owner gives its text in another ("UTF-8"). The Subject is in the same
    // character set (its encoded words say so); the names stay ISO-8859-1 encoded words.
    const std::string &TextCharset() const { return m_textCharset; }
    void setTextCharset(const std::string &charset) { m_textCharset = charset; }

    // Opt-ins for an owner that composes mail for today's mail clients; all false by default,
    // which writes the message as first designed, byte for byte.
    // CleanHeaders: a bare To: address has no ";" after it, no header value ends in blanks,
    // control characters (BEL, ESC, ...) are dropped from the Subject, the names and the Headers
    // lines (a TAB becomes a blank), and the names and Headers lines are encoded in TextCharset
    // instead of ISO-8859-1.
    bool CleanHeaders() const { return m_cleanHeaders; }
    void setCleanHeaders(bool clean) { m_cleanHeaders = clean; }
    // TextLineBreaks: a text that goes quoted-printable keeps its line breaks as line breaks
    // (RFC 2045 6.7 (4)) instead of writing them "=0D=0A"; it decodes to the same bytes.
    bool TextLineBreaks() const { return m_textLineBreaks; }
    void setTextLineBreaks(bool kept) { m_textLineBreaks = kept; }
    // OwnerEntity: MailText (or MailPackedLines) is the message's MIME entity as its owner
    // composed it: its Content-Type and Content-Transfer-Encoding lines, an empty line and its
    // body, every line ready to go (7-bit, at most 998 characters). It follows the component's
    // header lines (From, To, Subject, Mime-Version, Headers) as it is, with SMTP transparency
    // alone. A send that has Attachments too is refused.
    bool OwnerEntity() const { return m_ownerEntity; }
    void setOwnerEntity(bool owned) { m_ownerEntity = owned; }

    // The name HELO and EHLO give for this system (RFC 5321 4.1.1.1). HeloName, when set, is
    // sent as it is; a name with a blank or a control character, or longer than fits, refuses
    // the send. Otherwise QualifiedHelo true gives this system's fully qualified name, or when
    // the system knows none the address literal of the connection's own end ("[192.0.2.7]",
    // RFC 5321 4.1.3); false gives the host name as the system has it, as first designed.
    const std::string &HeloName() const { return m_heloName; }
    void setHeloName(const std::string &name) { m_heloName = name; }
    bool QualifiedHelo() const { return m_qualifiedHelo; }
    void setQualifiedHelo(bool qualified) { m_qualifiedHelo = qualified; }

    // True once the server accepted the message of the current send.
    bool MailSent() const { return m_mailSent; }

    // The last command of the current send as Data_Sent showed it ("RCPT TO:<bob@example.org>",
    // "AUTH PLAIN ********", "." for the end of the message), without its line end; empty
    // until the first goes out. After a failed send: the command whose reply ended it (for a
    // refused token its AUTH, whose challenge was answered and whose session ended with QUIT).
    const std::string &lastCommand() const { return m_lastCommand; }
    // The last reply line of the current send, as Reply_Received reported it ("550 5.1.1 no such
    // mailbox"); empty until the first. At Recipient_Refused: the reply that refused it; after a
    // refused token too, not the reply to the QUIT that followed.
    const std::string &lastReply() const { return m_lastReply; }

    // Progress codes that OnMailInfo is not called for; none unless set. An owner with no use
    // for the reports of every line and block (Data_Sent, Attachment_Progress, Text_Progress)
    // spares a large message their cost.
    void setUnreportedInfo(std::initializer_list<SendMailInfo> codes);

    // The code of the last error reported, or Cancelled after a cancel; No_Error while a send
    // has not failed.
    SendMailError lastMailError() const { return m_lastMailError; }

    // Appends `slot.path` to Attachments and describes that line with the slot. Refused
    // (false, nothing changed) when Attachments already has 256 lines, when a text is longer
    // than its field allows (name and description 255, content type 80, disposition 30) or
    // holds CR, LF or NUL, or when the encoding is not one of the five.
    //
    // A slot belongs to its line and its path: it describes that line only while the line
    // still names the slot's path. Writing Attachments drops every slot; an owner that edits
    // the list through Attachments() (clears it, removes or replaces lines) leaves slots whose
    // lines no longer name them, and those describe nothing: such a line goes out as a plain
    // attachment of its own file, never as another file's description or bytes.
    bool addTypedAttachment(const AttachmentSlot &slot);
    // The slot that describes line `line` (1 to 256) of Attachments, or nullptr when none does.
    const AttachmentSlot *attachmentSlot(int line) const;

protected:
    void DoLookupDone() override;

    // RFC 5321 4.5.3.2.6: the least wait for the reply to the end of the data.
    static constexpr std::int32_t endOfDataReplySeconds = 10 * 60;

private:
    // The report of a reply that came before the command or the end of data it answers.
    static constexpr std::string_view outOfSequence = "Reply out of sequence: ";

    // Each step is named for what it awaits from the server: the greeting, the reply to its
    // command, or (Handshake) the server's TLS records; Idle awaits nothing.
    enum class Step {
        Greeting,
        Ehlo,
        Helo, // also the stand-in reply with which a kept connection goes on
        StartTls,
        Handshake,
        Auth, // AUTH, then each answer to its challenges
        MailFrom,
        RcptTo, // the last RCPT TO
        Data,
        EndOfData, // the "." after the message
        Idle, // a kept connection between sends
        Quit,
    };

    // Interface (SendMail.cpp)
    void DoMailInfo(SendMailInfo info, std::string_view text) override;
    bool reported(SendMailInfo info) const override;
    void DoMailError(SendMailError error, std::string_view text);
    void DoneMessage(WindowMessage &message);
    void postDone();
    // The slot of line `line` of Attachments while that line names its path, else nullptr.
    AttachmentSlot *slotFor(std::size_t line) const;

    // The session: its start, the connection, and each final reply handed to the step that
    // awaits it (SmtpSession.cpp). Each file below calls only those after it.
    void StartSend();
    bool refuseUnsafeFields();
    bool refuseCaFile();
    void continueOnKeptConnection();
    void connectToServer();
    void SocketConnected();
    void DataArrived();
    void handleReceivedLines();
    void HandleReply(const ReplyLine &reply);
    void refuseNegativeReply(std::string_view reply);
    Step answerFinalReply(const ReplyLine &reply);
    Step afterHello();
    void SocketClosed();
    void ConnectTimedOut();
    void replyTimedOut();

    // The greeting, EHLO or HELO, and TLS (SmtpHello.cpp)
    bool wantsEhlo() const;
    std::string heloName();
    Step greet();
    Step sendHelo();
    void beginTls();
    bool continueHandshake();
    void driveHandshake();
    void tlsEstablished();

    // The login (SmtpLogin.cpp)
    Step authenticate();
    // Who logs in: Auth_User, or with a token and no Auth_User the sender.
    const std::string &loginUser() const;
    Step sendTokenLogin();
    bool answerAuth(const ReplyLine &reply);
    void answerTokenChallenge(std::string_view reply);
    std::string loginRefusal(std::string_view reply) const;
    void endRefusedTokenLogin(std::string_view reply);
    bool onLoopback() const;

    // The envelope and the message (SmtpEnvelope.cpp)
    bool chooseFirstRecipient();
    Step sendMailFrom();
    bool refuseUtf8Addresses();
    // The sender's and every recipient's address, in list order.
    std::vector<std::string> envelopeAddresses() const;
    // An address as MAIL FROM, RCPT TO and the header carry it: in UTF-8 when it needs SMTPUTF8.
    std::string envelopeAddress(const std::string &address) const;
    std::uint64_t knownMessageSize() const;
    // MailPackedLines when set, else MailText.
    MessageText messageText() const;
    void sendRecipient(const std::string &address);
    void sendMessage();
    void sendFedText();
    void endMessageData();
    Step mailAccepted();

    // A command and its reply, and the end of the connection (SmtpCommand.cpp)
    // `shown`: what Data_Sent reports instead of a command that carries a secret.
    void sendCommand(std::string_view command, std::optional<std::string_view> shown = std::nullopt);
    bool repliedOutOfSequence();
    void refuseReply(std::string_view what, std::string_view reply);
    void tlsClosedByServer();
    void connectionEnded(std::string_view error = "Prematurely Disconnected");

    // The output queue and the socket (Transmission.cpp), the message writer's sink
    void SendLine(std::string_view text) override;
    void SendText(std::string_view text) override;
    void SendData(const char *data, std::size_t length) override;
    bool aborted() const override { return m_aborted; }
    // Hands text (and a line end) to the socket as one Data_Sent piece.
    // `shown`, when given, is reported instead of the text.
    void transmit(std::string_view text, std::string_view lineEnd,
                  std::optional<std::string_view> shown = std::nullopt);
    void flushToSocket();
    // Where the text of one sealed run and its records end, in m_output and on the wire.
    struct SealedText {
        std::size_t textEnd;
        std::size_t wireEnd;
    };
    bool sealOutput(std::vector<SealedText> &sealed);
    void waitUntilWritable();
    // The message between DATA and its closing ".", with SMTP transparency.
    void beginMessageData();
    std::string ReceiveText();
    std::string receiveFromSocket();
    void armReplyTimer();
    bool CheckSocketError();
    void failSend(SendMailError error, std::string_view text);
    void clearRecipients();
    void AbortSend();

    // Settings
    std::string m_smtpServer;
    std::string m_serverAddress; // dotted address, from SMTP_Server or from the lookup
    std::string m_serverHostName; // from SMTP_Server when it is a name
    bool m_serverNamesNothing = false; // SMTP_Server is neither an address nor a host name
    std::string m_fromName;
    std::string m_fromAddress;
    std::string m_toName;
    std::string m_toAddress;
    std::string m_subject;
    std::uint16_t m_smtpPort = 25;
    bool m_keepConnectionOpen = false;
    std::string m_version = "1.0";
    std::int32_t m_timeoutReply = 0;
    SmtpSecurity m_security = SmtpSecurity::None;
    std::string m_authUser;
    SecretText m_authPassword;
    SecretText m_authToken;
    std::string m_caFile;
    bool m_verifyCertificates = true;
    std::string m_trustedCertificate;
    std::string m_textCharset = "ISO-8859-1";
    bool m_cleanHeaders = false;
    bool m_textLineBreaks = false;
    bool m_ownerEntity = false;
    std::string m_heloName;
    bool m_qualifiedHelo = false;

    // Lists
    StringList m_mailText;
    std::shared_ptr<const PackedLines> m_mailPackedLines;
    StringList m_listcc;
    StringList m_listBcc;
    StringList m_listTo;
    StringList m_attachments;
    StringList m_headers;
    std::array<std::unique_ptr<AttachmentSlot>, attachmentSlotCount> m_slots;

    // Events
    EventHandler<TSendMailInfoEvent> m_onMailInfo;
    std::bitset<sendMailInfoCount> m_unreportedInfo;
    EventHandler<TSendMailErrorEvent> m_onMailError;
    EventHandler<TSendMailEvent> m_onFeedData;
    EventHandler<TNotifyEvent> m_onDone;

    // Send state
    bool m_busy = false;
    bool m_aborted = false;
    bool m_replyInProgress = false;
    bool m_readDeferred = false; // a notification came while a line was being handled
    bool m_awaitingReply = false; // a command (or the greeting) waits for its final reply line
    bool m_replyContinues = false; // the last reply line was not the last of its reply
    bool m_mailSent = false;
    std::string m_lastCommand;
    std::string m_lastReply;
    SendMailError m_lastMailError = SendMailError::No_Error;
    Step m_step = Step::Greeting; // what the session awaits
    ReplyReader m_replies; // what the server sent that is not handled yet
    QTimer m_replyTimer;

    // What the server offers and the connection's protection and login
    EhloReply m_ehlo; // the answer to the last EHLO on this connection; empty after HELO
    TlsChannel m_tls; // active from the start of the handshake until the connection ends
    bool m_authenticated = false; // AUTH succeeded on this connection
    bool m_utf8Addresses = false; // an address of this send is beyond ASCII: SMTPUTF8
    std::deque<SecretText> m_loginAnswers; // what AUTH LOGIN's next challenges get
    // The token mechanism of the login on this connection ("OAUTHBEARER", "XOAUTH2"), or empty,
    // and the server's error challenge to it, decoded, once it came and was answered.
    std::string m_tokenMechanism;
    std::optional<std::string> m_tokenChallenge;
    // The token was refused and the failure told: QUIT's reply, or the server's close, ends the
    // send without another error.
    bool m_tokenRefused = false;

    // Recipients
    RecipientCursor m_recipients{m_listTo, m_listcc, m_listBcc};
    std::string m_currentRecipient; // the address of the last RCPT TO

    // Message state
    std::string m_feedText;
    bool m_feedContinues = false;

    // Output: what waits for the socket, and SMTP transparency while the message goes out
    std::string m_output;
    // Each piece of m_output, for Data_Sent: where it ends, and for a command with a secret the
    // text reported in its place.
    struct OutputPiece {
        std::size_t end;
        std::optional<std::string> shown;
    };
    std::vector<OutputPiece> m_pieces;
    bool m_inMessage = false;
    DotStuffer m_stuffer;
};
