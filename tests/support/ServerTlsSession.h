#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

struct ssl_st;
struct ssl_ctx_st;

// The server side of TLS (OpenSSL) on a connected, blocking socket, for the scripted SMTP
// server: the handshake, then reads and writes through the session.
class ServerTlsSession {
public:
    enum class HighestVersion { Newest, Tls12 };

    ServerTlsSession(const std::filesystem::path &certificate, const std::filesystem::path &key);
    ~ServerTlsSession();
    ServerTlsSession(const ServerTlsSession &) = delete;
    ServerTlsSession &operator=(const ServerTlsSession &) = delete;

    // Runs the handshake on `connection`; false when the client gave up or spoke no TLS.
    bool accept(int connection, HighestVersion highest = HighestVersion::Newest);
    // Decrypted bytes waiting, which a poll on the socket does not see.
    bool pending() const;
    // Like recv and send on a blocking socket: > 0 bytes, <= 0 the end or an error.
    long read(char *buffer, std::size_t size);
    bool write(std::string_view bytes);
    // Sends a HelloRequest (TLS 1.2): asks the client for a new handshake, which the next
    // reads take part in when the client answers it.
    bool requestRenegotiation();
    // Sends close_notify: the server's text ends here.
    void sendCloseNotify();

private:
    struct Free {
        void operator()(ssl_ctx_st *context) const;
        void operator()(ssl_st *ssl) const;
    };
    std::unique_ptr<ssl_ctx_st, Free> m_context;
    std::unique_ptr<ssl_st, Free> m_ssl;
};
