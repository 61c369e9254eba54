#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What a server's answer to EHLO says it can do (RFC 5321 4.1.1.1): the lines after the first
// name one extension each, a keyword and its parameters, keywords in any case. Lines go in one
// at a time, without their CR LF, as they arrive; anything that is not a known extension is
// passed over, so any answer at all can be read.
class EhloReply {
public:
    // Forgets every line: a new EHLO is answered afresh (RFC 3207 4.2 after STARTTLS).
    void clear();
    // Adds the next line of the answer.
    void add(std::string_view line);

    // The answer is 500 or 502: the server does not know EHLO (RFC 5321 4.1.4), HELO it does.
    bool refused() const { return m_refused; }
    // STARTTLS (RFC 3207).
    bool startTls() const { return m_startTls; }
    // AUTH with the PLAIN or LOGIN mechanism (RFC 4954; also the older "AUTH=" form).
    bool authPlain() const { return m_authPlain; }
    bool authLogin() const { return m_authLogin; }
    // AUTH with an OAuth2 bearer token: OAUTHBEARER (RFC 7628) or the older XOAUTH2.
    bool authOAuthBearer() const { return m_authOAuthBearer; }
    bool authXOAuth2() const { return m_authXOAuth2; }
    // SIZE with a limit in bytes (RFC 1870); none when it is not offered, has no number, is 0
    // (no fixed limit) or is too large to count.
    std::optional<std::uint64_t> sizeLimit() const { return m_sizeLimit; }
    // SMTPUTF8 (RFC 6531): addresses and header fields in UTF-8.
    bool smtpUtf8() const { return m_smtpUtf8; }

private:
    void addExtension(std::string_view extension);

    int m_lines = 0;
    bool m_refused = false;
    bool m_startTls = false;
    bool m_authPlain = false;
    bool m_authLogin = false;
    bool m_authOAuthBearer = false;
    bool m_authXOAuth2 = false;
    bool m_smtpUtf8 = false;
    std::optional<std::uint64_t> m_sizeLimit;
};
