#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A mail submission server on 127.0.0.1 that checks OAuth2 bearer tokens, from Debian's Postfix
// and Dovecot (oauth_mail_server.sh), with a token-introspection endpoint of its own
// (oauth_introspection.py) that this object tells which tokens are good.
//
// How it runs: Postfix's master (`master -d -c`) with a private configuration, queue and log,
// and one submission listener on an ephemeral port: STARTTLS with a TestCertificate, then SMTP
// AUTH through Dovecot's SASL (`smtpd_sasl_type = dovecot`), offered only after STARTTLS.
// Dovecot (`dovecot -F -c`) serves only authentication: XOAUTH2 and OAUTHBEARER checked by its
// oauth2 settings, which POST each token to the endpoint (RFC 7662) and take it for the user the
// endpoint names; PLAIN and LOGIN for one user and password. A refused token is answered as
// Dovecot answers it: mostly a 334 challenge carrying its status JSON (RFC 7628 3.2.2), then 535
// once the client has answered it, but a 535 at once in some cases, which differ between
// Dovecot 2.3 (Debian 12) and 2.4 (Debian 13): tests/mail/OAuthMailServerTest.cpp shows which.
// Every accepted mail, to any address, lands in a maildir of the server's folder; none leaves
// the machine. Postfix's master runs only as root, so the server does too: the daemons are the
// test's own process tree, stopped by PID, and their folder removed, by the destructor; their
// logs are in logs() until then. Throws std::runtime_error, with the logs of a start that
// failed, when the server cannot be started.
class OAuthMailServer {
public:
    // What the endpoint says of a token: good for its user; expired (RFC 7662's
    // {"active": false}, as for a token it does not know); or nothing it can use (it fails with
    // 503, and Dovecot refuses the login without a challenge).
    enum class TokenState { Active, Expired, EndpointFails };

    // `mechanisms`, when given, is the only AUTH mechanisms EHLO offers (Postfix's
    // smtpd_sasl_mechanism_filter: "xoauth2", "oauthbearer"); empty: all four.
    explicit OAuthMailServer(const std::string &mechanisms = {});
    ~OAuthMailServer();
    OAuthMailServer(const OAuthMailServer &) = delete;
    OAuthMailServer &operator=(const OAuthMailServer &) = delete;

    std::uint16_t port() const { return m_port; }
    // The server's self-signed certificate, for clients to trust.
    const std::filesystem::path &caFile() const { return m_caFile; }
    // The user and password that PLAIN and LOGIN take.
    const std::string &user() const { return m_user; }
    const std::string &password() const { return m_password; }
    // Dovecot's version ("2.3.19.1" on Debian 12, "2.4.1-4" on Debian 13): its answers to a
    // refused token differ between 2.3 and 2.4.
    const std::string &dovecotVersion() const { return m_dovecotVersion; }

    // Tells the endpoint what `token` is (for `user`); a later call for the same token replaces
    // it. The endpoint reads its list at every request, so this holds from the next login on.
    void setToken(const std::string &token, const std::string &user, TokenState state);
    // The accepted mails, as the maildir holds them (oldest first), once there are `count` of
    // them: Postfix delivers from its queue a moment after it answers the end of data. Waits
    // ten seconds at most, then returns those there are.
    std::vector<std::filesystem::path> waitForMessages(std::size_t count) const;
    // The daemons' logs (Postfix, Dovecot with its authentication debugging, the endpoint), for
    // the message of a failing test.
    std::string logs() const;

private:
    void writeTokens() const;
    std::vector<std::filesystem::path> messages() const;

    std::filesystem::path m_base; // the certificate and the instance
    std::filesystem::path m_instance; // oauth_mail_server.sh's folder
    std::filesystem::path m_caFile;
    std::uint16_t m_port = 0;
    std::string m_user;
    std::string m_password;
    std::string m_dovecotVersion;
    std::filesystem::path m_maildir;
    // The endpoint's list, in the order first set.
    struct Token {
        std::string token;
        std::string user;
        TokenState state = TokenState::Active;
    };
    std::vector<Token> m_tokens;
};
