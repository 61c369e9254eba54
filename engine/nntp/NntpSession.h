#pragma once

#include "engine/nntp/NntpCapabilities.h"
#include "engine/nntp/NntpClient.h"

#include <QString>

#include <functional>
#include <optional>

// The one way into a reading session with a news server, for a pass, --check and --list-groups
// alike: connect (plain or TLS, as the client is set up) and read the greeting; then
// MODE READER (RFC 3977 5.3), CAPABILITIES (5.2), the login when one is stored and the server's
// list does not say it takes none (RFC 4643), CAPABILITIES again after it (RFC 4643 2.2: what a
// server offers may change with the login), and COMPRESS DEFLATE (RFC 8054) when the server
// offers it and the caller allows it: in that order, each at most once.
//
// MODE READER goes before the login because a server that keeps a known peer in transit mode
// (INN's innd) answers a login, and every reading command, only once it has switched to reading.
//
// Each step is told to the observer as it ends, with the server's reply, so that the pass logs
// it, --check prints it and --list-groups shows it, each in its own words. A lost connection is
// NntpError, as everywhere in the client.
class NntpSession {
public:
    enum class Step {
        Greeting, // the greeting of the connection, whatever it says
        ModeReader, // the reply to MODE READER
        Capabilities, // the status line of CAPABILITIES, before any login
        LoginNotOffered, // a login is stored, and the server's list offers no AUTHINFO USER (no reply)
        LoggedIn, // 281 to AUTHINFO
        LoginRefused, // any other final reply to AUTHINFO
        Reconnected, // the greeting of the new connection after a refused login
        CapabilitiesAfterLogin, // the status line of CAPABILITIES after the login
        Compressed, // 206 to COMPRESS DEFLATE
        CompressionRefused, // any other reply to it
    };
    // What a refused login leaves: the end of the opening, or (as a pass wants) a new session
    // that reads without it and sends no password again, for the client keeps the refusal.
    enum class RefusedLogin { Ends, ReadsWithoutIt };
    enum class Compression { Off, WhenOffered };
    enum class Outcome {
        Reading, // the session may read
        ReadingRefused, // MODE READER refused (480, 481, 482 or 502)
        LoginRefused, // the login was refused, and RefusedLogin::Ends
    };
    struct Opening {
        Outcome outcome = Outcome::Reading;
        NntpReply reply; // the reply that refused, for the outcomes other than Reading
    };
    using Observer = std::function<void(Step step, const NntpReply &reply)>;

    NntpSession(NntpClient &client, RefusedLogin refusedLogin, Compression compression, Observer observer);

    // The capabilities the server listed last; nothing when it does not answer CAPABILITIES
    // (servers before RFC 3977): what they can do is learnt by trial.
    const std::optional<NntpCapabilities> &capabilities() const { return m_capabilities; }

    void setCompression(Compression compression) { m_compression = compression; }

    // Connects and returns the greeting (Step::Greeting). The caller goes on with
    // startReading() after a greeting of 200 or 201 (RFC 3977 5.1.1).
    NntpReply connect();
    // The steps after the greeting, in their order.
    Opening startReading();

    // What a refused login means for the user, by its reply: RFC 4643 2.3.2 481, the user name
    // or password is wrong; 482 and 502, the login may not be used now, which servers say when
    // the user has as many connections as the account allows.
    static QString loginRefusalWords(const NntpReply &refusal);

private:
    // MODE READER; on 480 the stored login first, then MODE READER again.
    NntpReply modeReader();
    void learnCapabilities(Step step);
    // The login, told as LoggedIn or LoginRefused; the final reply.
    NntpReply logIn();
    void compress();
    void tell(Step step, const NntpReply &reply) const;

    NntpClient &m_client;
    RefusedLogin m_refusedLogin = RefusedLogin::Ends;
    Compression m_compression = Compression::Off;
    Observer m_observer;
    std::optional<NntpCapabilities> m_capabilities;
};
