#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Debian's INN on 127.0.0.1, from a private directory tree (inn_server.sh): a plain port that
// lets anyone read and post, and a TLS port that serves only after AUTHINFO. The package is
// unpacked once into a cache in the build tree. Stopped, and its tree removed, by the
// destructor. Throws std::runtime_error when the server cannot be started.
class InnServer {
public:
    // Who the plain port takes a connection from 127.0.0.1 for: a reader, or a feeding peer that
    // innd keeps in transit mode until MODE READER (RFC 3977 5.3) hands it to nnrpd.
    enum class LocalClient { Reader, PeerUntilModeReader };

    explicit InnServer(const std::vector<std::string> &groups = {}, LocalClient localClient = LocalClient::Reader);
    ~InnServer();
    InnServer(const InnServer &) = delete;
    InnServer &operator=(const InnServer &) = delete;

    std::uint16_t port() const { return m_port; }
    std::uint16_t tlsPort() const { return m_tlsPort; }
    const std::string &user() const { return m_user; }
    const std::string &password() const { return m_password; }
    // The server's self-signed certificate, for clients to trust.
    const std::filesystem::path &caFile() const { return m_caFile; }

    void newGroup(const std::string &group);
    // Gives the group a description for LIST NEWSGROUPS (a line of INN's newsgroups file).
    void describeGroup(const std::string &group, const std::string &description);
    // Posts an article (header lines, empty line, body; lines end with "\n") byte for byte over
    // NNTP MODE READER and POST and returns its Message-ID. Throws when the server refuses it.
    std::string post(const std::string &article);
    // The same for many articles over one connection (INN throttles a host that opens many).
    std::vector<std::string> postAll(const std::vector<std::string> &articles);

private:
    std::filesystem::path m_directory;
    std::uint16_t m_port = 0;
    std::uint16_t m_tlsPort = 0;
    std::string m_user;
    std::string m_password;
    std::filesystem::path m_caFile;
};

// An article from its header fields and body text.
std::string makeArticle(const std::vector<std::pair<std::string, std::string>> &headers, const std::string &body);
