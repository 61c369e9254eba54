// A fast SMTP sink for the mail benchmark: on 127.0.0.1 and an ephemeral port (printed as
// "PORT <n>"), it answers every command positively, reads each message in large blocks and
// throws it away, one connection at a time. It ends when its standard input closes.
//
// Usage: smtp_sink [--starttls CERT KEY]. With --starttls its EHLO answer offers STARTTLS,
// which it then speaks with that certificate and key (PEM), as a submission server does.

#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::string_view endOfData = "\r\n.\r\n";

// One client's connection: plain text until STARTTLS, then TLS.
class Connection {
public:
    explicit Connection(int fd)
        : m_fd(fd)
    {
    }
    ~Connection()
    {
        if (m_tls) {
            SSL_shutdown(m_tls);
            SSL_free(m_tls);
        }
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool startTls(SSL_CTX *context)
    {
        m_tls = SSL_new(context);
        return m_tls && SSL_set_fd(m_tls, m_fd) == 1 && SSL_accept(m_tls) == 1;
    }
    ssize_t receive(char *data, std::size_t size)
    {
        if (!m_tls)
            return ::recv(m_fd, data, size, 0);
        std::size_t got = 0;
        return SSL_read_ex(m_tls, data, size, &got) == 1 ? ssize_t(got) : -1;
    }
    bool sendText(std::string_view text)
    {
        if (!m_tls)
            return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
        std::size_t sent = 0;
        return SSL_write_ex(m_tls, text.data(), text.size(), &sent) == 1 && sent == text.size();
    }

private:
    int m_fd;
    SSL *m_tls = nullptr;
};

// The number of bytes of `chunk` up to and including the CR LF "." CR LF that ends the message,
// or npos. `carry` holds the last bytes of the message before `chunk`, so that a marker cut
// between two reads is found; it is updated when the marker is not in this chunk.
std::size_t findEndOfData(std::string &carry, std::string_view chunk)
{
    const std::string joined = carry + std::string(chunk.substr(0, endOfData.size() - 1));
    const std::size_t across = joined.find(endOfData);
    if (across != std::string::npos)
        return across + endOfData.size() - carry.size();
    if (const void *found = ::memmem(chunk.data(), chunk.size(), endOfData.data(), endOfData.size()))
        return std::size_t(static_cast<const char *>(found) - chunk.data()) + endOfData.size();
    const std::string last = carry + std::string(chunk.substr(chunk.size() - std::min<std::size_t>(chunk.size(), 4)));
    carry = last.substr(last.size() - std::min<std::size_t>(last.size(), 4));
    return std::string_view::npos;
}

// Serves one client until it quits or goes away. Clients wait for each reply, so a read holds
// either commands or message text, never both.
void serve(int fd, SSL_CTX *tls)
{
    Connection connection(fd);
    std::vector<char> block(1 << 20);
    std::string commands;
    std::string carry;
    bool inData = false;
    if (!connection.sendText("220 sink ready\r\n"))
        return;
    for (;;) {
        const ssize_t got = connection.receive(block.data(), block.size());
        if (got <= 0)
            return;
        const std::string_view chunk(block.data(), std::size_t(got));
        if (inData) {
            if (findEndOfData(carry, chunk) != std::string_view::npos) {
                inData = false;
                if (!connection.sendText("250 accepted\r\n"))
                    return;
            }
            continue;
        }
        commands.append(chunk);
        for (std::size_t lineEnd; (lineEnd = commands.find("\r\n")) != std::string::npos;) {
            const std::string verb = commands.substr(0, std::min<std::size_t>(lineEnd, 4));
            commands.erase(0, lineEnd + 2);
            if (verb == "DATA" || verb == "data") {
                inData = true;
                carry = "\r\n"; // the message starts at the beginning of a line
                commands.clear();
                if (!connection.sendText("354 go ahead\r\n"))
                    return;
            } else if (verb == "QUIT" || verb == "quit") {
                connection.sendText("221 bye\r\n");
                return;
            } else if (tls && (verb == "EHLO" || verb == "ehlo")) {
                if (!connection.sendText("250-sink\r\n250 STARTTLS\r\n"))
                    return;
            } else if (tls && (verb == "STAR" || verb == "star")) {
                commands.clear();
                if (!connection.sendText("220 go ahead\r\n") || !connection.startTls(tls))
                    return;
            } else if (!connection.sendText("250 ok\r\n")) {
                return;
            }
        }
    }
}

// The TLS context of --starttls CERT KEY, or null without it.
SSL_CTX *tlsContext(int argc, char **argv)
{
    if (argc != 4 || std::string_view(argv[1]) != "--starttls")
        return nullptr;
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, argv[2]) != 1
        || SSL_CTX_use_PrivateKey_file(context, argv[3], SSL_FILETYPE_PEM) != 1) {
        ERR_print_errors_fp(stderr);
        std::exit(1);
    }
    return context;
}

} // namespace

int main(int argc, char **argv)
{
    SSL_CTX *const tls = tlsContext(argc, argv);
    LoopbackListener listening;
    try {
        listening = listenOnLoopback(0, 8);
    } catch (const std::runtime_error &error) {
        std::fprintf(stderr, "smtp_sink: %s\n", error.what());
        return 1;
    }
    const int listener = listening.fd;
    std::printf("PORT %d\n", listening.port);
    std::fflush(stdout);
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            return 0;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            serve(client, tls);
            ::close(client);
        }
    }
}
