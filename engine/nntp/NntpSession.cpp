#include "engine/nntp/NntpSession.h"

NntpSession::NntpSession(NntpClient &client, RefusedLogin refusedLogin, Compression compression, Observer observer)
    : m_client(client)
    , m_refusedLogin(refusedLogin)
    , m_compression(compression)
    , m_observer(std::move(observer))
{
}

void NntpSession::tell(Step step, const NntpReply &reply) const
{
    if (m_observer)
        m_observer(step, reply);
}

QString NntpSession::loginRefusalWords(const NntpReply &refusal)
{
    switch (refusal.code) {
    case NntpCode::LoginRefused:
        return QStringLiteral("wrong user name or password");
    case NntpCode::LoginNotNow:
    case NntpCode::NotPermitted:
        return QStringLiteral("too many connections for your user: try again later or close another reader");
    default:
        return QStringLiteral("the login was not taken");
    }
}

NntpReply NntpSession::connect()
{
    const NntpReply greeting = m_client.connectToServer();
    tell(Step::Greeting, greeting);
    return greeting;
}

NntpSession::Opening NntpSession::startReading()
{
    NntpReply mode = modeReader();
    // RFC 4643 2.1: a server may want the login before it reads at all.
    if (mode.code == NntpCode::LoginWanted && !m_client.authenticated() && m_client.login()) {
        if (const std::optional<NntpReply> &refusal = m_client.loginRefusal())
            return {Outcome::LoginRefused, *refusal};
        const NntpReply login = logIn();
        if (login.code != NntpCode::LoggedIn)
            return {Outcome::LoginRefused, login};
        mode = modeReader();
    }
    if (refusesReading(mode.code))
        return {Outcome::ReadingRefused, mode};
    learnCapabilities(Step::Capabilities);

    // Some servers show groups only after a login and answer 411 for the others, never 480
    // (RFC 4643 2.1): with a login at hand it goes first, as newsreaders send theirs, unless
    // the server's list says it takes none.
    if (m_client.login() && !m_client.authenticated() && !m_client.loginRefusal()) {
        if (m_capabilities && !m_capabilities->authinfoUser) {
            tell(Step::LoginNotOffered, {});
        } else {
            const NntpReply login = logIn();
            if (login.code == NntpCode::LoggedIn) {
                if (m_capabilities)
                    learnCapabilities(Step::CapabilitiesAfterLogin);
            } else if (m_refusedLogin == RefusedLogin::Ends) {
                return {Outcome::LoginRefused, login};
            } else {
                // A refused login can leave a session with no right at all (INN's does): a new
                // session reads without it. The client keeps the refusal, so that a later 480
                // is answered with it and the password is not sent again.
                m_client.quit();
                const NntpReply greeting = m_client.connectToServer();
                if (greeting.code != NntpCode::PostingAllowed && greeting.code != NntpCode::PostingProhibited)
                    throw NntpError("the server refused the connection without a login: "
                                    + greeting.line.left(200).toStdString());
                tell(Step::Reconnected, greeting);
                const NntpReply again = modeReader();
                if (again.code == NntpCode::LoginWanted)
                    return {Outcome::LoginRefused, login};
                if (refusesReading(again.code))
                    return {Outcome::ReadingRefused, again};
            }
        }
    }
    compress();
    return {};
}

NntpReply NntpSession::modeReader()
{
    m_client.sendCommand("MODE READER");
    const NntpReply reply = m_client.readReply();
    tell(Step::ModeReader, reply);
    return reply;
}

void NntpSession::learnCapabilities(Step step)
{
    m_client.sendCommand("CAPABILITIES");
    const NntpReply reply = m_client.readReply();
    tell(step, reply);
    if (reply.code != NntpCode::CapabilitiesFollow) {
        // Servers before RFC 3977 (leafnode among them) do not know the command.
        m_capabilities.reset();
        return;
    }
    NntpCapabilities capabilities;
    m_client.readBlock([&](QByteArrayView line) { capabilities.addLine(line); });
    m_capabilities = capabilities;
}

NntpReply NntpSession::logIn()
{
    const NntpReply reply = m_client.logIn();
    tell(reply.code == NntpCode::LoggedIn ? Step::LoggedIn : Step::LoginRefused, reply);
    return reply;
}

void NntpSession::compress()
{
    // After TLS and the login, as RFC 8054 2.2.2 asks (compressed secrets can leak); servers
    // then refuse AUTHINFO (INN: "502 Already using a compression layer"), so a session that
    // may still need the stored login for a 480 stays uncompressed.
    if (m_compression == Compression::Off || !m_capabilities || !m_capabilities->compressDeflate
        || m_client.compressed())
        return;
    if (!m_client.authenticated() && m_client.login())
        return;
    const NntpReply reply = m_client.startCompression();
    tell(reply.code == NntpCode::CompressionActive ? Step::Compressed : Step::CompressionRefused, reply);
}
