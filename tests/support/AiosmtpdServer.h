#pragma once

#include <QProcess>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// How the test server is protected and whom it lets in; by default plain text and anyone.
struct AiosmtpdOptions {
    enum class Tls { None, StartTls, Implicit };
    Tls tls = Tls::None;
    std::filesystem::path certificate = {}; // PEM certificate and key, for StartTls and Implicit
    std::filesystem::path key = {};
    std::string user = {}; // when not empty: AUTH with this user and password, required for MAIL
    std::string password = {};
    std::vector<std::string> excludedMechanisms = {}; // AUTH mechanisms not offered ("PLAIN")
    std::uint64_t sizeLimit = 0; // SIZE offered and enforced; 0: none
    bool smtpUtf8 = false; // SMTPUTF8 offered (RFC 6531)
};

// What the test server does to its clients on purpose; by default nothing.
struct AiosmtpdFaults {
    bool closeAfterMessage = false; // one message per connection: 421 to the next MAIL, then closed
    // From 1: saves that message, then kills (SIGKILL) the process whose number killPidFile
    // holds, before it reads the reply; 0: never.
    int killAtMessage = 0;
    std::filesystem::path killPidFile = {};
};

// Debian's aiosmtpd (python3-aiosmtpd under /usr/bin/python3) on 127.0.0.1 and an ephemeral
// port, saving the messages it accepts in a directory of its own. Stopped by the destructor.
class AiosmtpdServer {
public:
    explicit AiosmtpdServer(const AiosmtpdOptions &options = {}, const AiosmtpdFaults &faults = {});
    ~AiosmtpdServer();
    AiosmtpdServer(const AiosmtpdServer &) = delete;
    AiosmtpdServer &operator=(const AiosmtpdServer &) = delete;

    std::uint16_t port() const { return m_port; }

    // The saved messages, oldest first: the raw content and the envelope lines ("MAIL FROM ...",
    // "RCPT TO ...", and "AUTH user" and "TLS version" for a message sent so).
    std::vector<std::filesystem::path> messages() const;
    static std::vector<std::string> envelope(const std::filesystem::path &message);

private:
    std::filesystem::path m_directory;
    QProcess m_python;
    std::uint16_t m_port = 0;
};

// A received message taken apart by Python's email package (mime_dump.py).
struct ParsedMessage {
    std::vector<std::pair<std::string, std::string>> headers; // name, decoded value (8-bit)
    struct Address {
        std::string field; // From, To or cc, as the header names it
        std::string name; // display name, decoded (8-bit)
        std::string address;

        bool operator==(const Address &) const = default;
    };
    std::vector<Address> addresses; // as Python's email.utils.getaddresses reads them
    std::string body; // decoded text
    struct Part {
        std::string contentType;
        std::string fileName;
        std::string transferEncoding;
        std::string data; // decoded bytes
        std::string name; // the Content-Type "name" parameter
        std::string description; // Content-Description, decoded
    };
    std::vector<Part> parts;

    // Values of every header with that name (names compared without case), in order.
    std::vector<std::string> header(const std::string &name) const;
};

ParsedMessage parseMessage(const std::filesystem::path &message);
