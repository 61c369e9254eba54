/*
 * Acts as a loopback server that plays one script of rows against one client connection on its own
 * thread. Each row's first two characters pick an action (send, read, pause, TLS, close) and the
 * text starts after the third. Every byte read is appended under the mutex for the test thread to
 * read, and the condition variable tells waiters when the script has finished and when the
 * connection has closed. A byte written to the stop pipe makes every poll in the thread return, so
 * the destructor can join it. With a certificate, "X: tls" rows switch reads and writes to a
 * ServerTlsSession.
 */
#include "tests/support/ScriptedLineServer.h"

#include "tests/support/LoopbackListener.h"
#include "tests/support/TestCertificate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

namespace {

// Limits each wait for the client within a row, in milliseconds.
constexpr int rowTimeoutMs = 20000;
// Delay between the single bytes of a "T:" row.
constexpr int tricklePauseMs = 250;

} // namespace

ScriptedLineServer::ScriptedLineServer(std::vector<std::string> script, const TestCertificate *certificate)
    : m_script(std::move(script))
{
    if (certificate)
        m_tls = std::make_unique<ServerTlsSession>(certificate->certificate(), certificate->key());
    // Port 0 takes an ephemeral port, with a backlog of 4.
    const LoopbackListener listener = listenOnLoopback(0, 4);
    m_listener = listener.fd;
    m_port = listener.port;
    // The pipe exists before the thread starts, because every poll in the thread watches its read
    // end.
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the scripted line server");
    m_thread = std::thread([this] { run(); });
}

ScriptedLineServer::~ScriptedLineServer()
{
    const char stop = 1;
    // The pipe is never read, so its read end stays readable and each later poll in the thread
    // returns at once. Joining before the closes keeps the thread from polling closed descriptors.
    [[maybe_unused]] const ssize_t ignored = ::write(m_stopPipe[1], &stop, 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

bool ScriptedLineServer::waitForScript(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_scriptDone; });
    // True only if the script ran to its end with no failed row; a timeout or a failure gives
    // false.
    return m_scriptDone && !m_scriptFailed;
}

bool ScriptedLineServer::waitForClose(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_closed; });
}

std::string ScriptedLineServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool ScriptedLineServer::receivedTlsHandshakeFirst() const
{
    // A TLS record starts with content type 0x16 for a handshake and major version 3, so these two
    // bytes show the client opened with a ClientHello instead of plain text.
    constexpr char handshakeRecord = 0x16;
    constexpr char tlsMajorVersion = 0x03;
    const std::string all = received();
    return all.size() >= 2 && all[0] == handshakeRecord && all[1] == tlsMajorVersion;
}

std::vector<std::string> ScriptedLineServer::receivedLines() const
{
    const std::string all = received();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on CRLF. A tail without CRLF becomes the last line, and data ending in CRLF adds no
    // empty line: "EHLO a\r\nQUIT" gives {"EHLO a", "QUIT"}.
    while (start < all.size()) {
        const std::size_t end = all.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(all.substr(start));
            break;
        }
        lines.push_back(all.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

int ScriptedLineServer::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

bool ScriptedLineServer::waitReadable(int fd)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    // True only if fd reported some event within 20 s and stop was not signalled. Hangup and error
    // count too, so the caller's read then sees the end.
    return ::poll(fds, 2, rowTimeoutMs) > 0 && !(fds[1].revents & POLLIN) && fds[0].revents != 0;
}

// Records raw bytes from the socket with recv, not through TLS, until there has been no data for
// quietMs, the stream ends or stop is signalled.
void ScriptedLineServer::listen(int connection, std::string &buffer, int quietMs)
{
    for (;;) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, quietMs) <= 0 || (fds[1].revents & POLLIN) != 0)
            return;
        char chunk[65536];
        const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        record(chunk, std::size_t(n));
        buffer.append(chunk, std::size_t(n));
    }
}

bool ScriptedLineServer::pause(int connection, int ms)
{
    // True only if the full ms pass with no event on the connection (POLLRDHUP is the client
    // ending its side) and no stop.
    pollfd fds[2] = {{connection, POLLRDHUP, 0}, {m_stopPipe[0], POLLIN, 0}};
    return ::poll(fds, 2, ms) == 0;
}

bool ScriptedLineServer::sendAll(int connection, std::string_view bytes)
{
    return m_tlsStarted ? m_tls->write(bytes) : sendClear(connection, bytes);
}

bool ScriptedLineServer::sendClear(int connection, std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd fds[2] = {{connection, POLLOUT, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, rowTimeoutMs) <= 0 || (fds[1].revents & POLLIN))
            return false;
        // MSG_NOSIGNAL turns a dead peer into an error instead of SIGPIPE. MSG_DONTWAIT keeps the
        // wait in poll, so EAGAIN just polls again.
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EAGAIN)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

void ScriptedLineServer::record(const char *data, std::size_t size)
{
    std::lock_guard lock(m_mutex);
    m_received.append(data, size);
}

bool ScriptedLineServer::readLine(int connection, std::string &buffer, std::string &line)
{
    for (;;) {
        // Lines already in the buffer are returned before any read. The line excludes its CRLF.
        const std::size_t end = buffer.find("\r\n");
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        }
        // Decrypted bytes held inside the TLS session are invisible to poll, so the socket is only
        // waited on when none are pending.
        if (!(m_tlsStarted && m_tls->pending()) && !waitReadable(connection))
            return false;
        char chunk[65536];
        const ssize_t n = m_tlsStarted ? m_tls->read(chunk, sizeof chunk) : ::recv(connection, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        record(chunk, std::size_t(n));
        buffer.append(chunk, std::size_t(n));
    }
}

// TLS on the blocking socket, with every read and write bounded like a row.
bool ScriptedLineServer::startTls(int connection, ServerTlsSession::HighestVersion highest)
{
    // TLS reads and writes go straight to the blocking socket without poll, so socket timeouts of
    // 20 s, 0 µs bound them instead.
    const timeval limit{rowTimeoutMs / 1000, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Stays false without a certificate or if the handshake fails, and later rows then keep
    // sending and reading in the clear.
    m_tlsStarted = m_tls && m_tls->accept(connection, highest);
    return m_tlsStarted;
}

void ScriptedLineServer::run()
{
    // A write to a client that has gone (TLS writes through the socket itself) fails with EPIPE
    // instead of ending the test with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocks SIGPIPE for this thread only.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // If no client connects within 20 s, or stop comes first, all three flags are set so each
    // waiter wakes with a failure.
    if (!waitReadable(m_listener)) {
        std::lock_guard lock(m_mutex);
        m_scriptDone = m_scriptFailed = m_closed = true;
        m_changed.notify_all();
        return;
    }
    const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    {
        std::lock_guard lock(m_mutex);
        ++m_connections;
    }
    play(connection);
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void ScriptedLineServer::play(int connection)
{
    std::string buffer;
    bool failed = false;
    bool open = true;
    for (const std::string &row : m_script) {
        // A row shorter than four characters gets empty text, for example "C:".
        const std::string kind = row.substr(0, 2);
        const std::string text = row.size() > 3 ? row.substr(3) : std::string();
        std::string line;
        if (kind == "S:") {
            sendAll(connection, text + "\r\n");
        } else if (kind == "P:") {
            // Sends the text with no CRLF, then sleeps 100 ms before the next row.
            sendAll(connection, text);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else if (kind == "T:") {
            const std::string bytes = text + "\r\n";
            // Sends one byte at a time with 250 ms between bytes, stopping if a send fails or the
            // client hangs up: "250 OK" plus CRLF takes about two seconds.
            for (std::size_t at = 0;
                 at < bytes.size() && sendAll(connection, bytes.substr(at, 1)) && pause(connection, tricklePauseMs);
                 ++at) {
            }
        } else if (kind == "R:") {
            const std::string again = text + "\r\n";
            // Keeps sending the line until a send fails: the client went away, stop came, or the
            // socket stayed unwritable for 20 s.
            while (sendAll(connection, again)) {
            }
        } else if (kind == "W:") {
            // The text is the pause in milliseconds, as in "W: 500".
            pause(connection, std::stoi(text));
        } else if (kind == "L:") {
            listen(connection, buffer, std::stoi(text));
        } else if (kind == "C:") {
            // Reads one line without checking what it says.
            failed = !readLine(connection, buffer, line);
        } else if (kind == "H:") {
            failed = !readLine(connection, buffer, line);
            // Keeps what follows the first five characters: "EHLO host.example" gives
            // "host.example".
            m_heloName = line.substr(std::min(line.size(), std::size_t(5)));
            sendAll(connection, text + "\r\n");
        } else if (kind == "Q:") {
            failed = !readLine(connection, buffer, line);
            const bool literal = m_heloName.starts_with('[') && m_heloName.ends_with(']');
            const bool qualified = literal || m_heloName.find('.') != std::string::npos;
            sendAll(connection,
                    (qualified ? text
                               : "504 5.5.2 <" + m_heloName + ">: Helo command rejected: need fully-qualified hostname")
                        + "\r\n");
        } else if (kind == "D:") {
            // Reads lines up to and including the lone "." that ends the data.
            do
                failed = !readLine(connection, buffer, line);
            while (!failed && line != ".");
        } else if (row == "X: close") {
            ::close(connection);
            // Marking the connection closed skips the drain after the script.
            open = false;
        } else if (row == "X: reset") {
            // A linger time of zero makes close reset the connection instead of ending it
            // normally.
            const linger reset{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(connection);
            open = false;
        } else if (row == "X: next") {
            // The client's next connection, in the clear; this one is closed first.
            ::close(connection);
            // Drops unread bytes of the old connection so they are not taken as the new one's
            // lines.
            buffer.clear();
            failed = !waitReadable(m_listener);
            if (!failed) {
                connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                failed = connection < 0;
                std::lock_guard lock(m_mutex);
                ++m_connections;
            }
            open = !failed;
        } else if (row == "X: stall") {
            // Waits without reading until the client ends its side, stop comes, or 20 s pass.
            pollfd fds[2] = {{connection, POLLRDHUP, 0}, {m_stopPipe[0], POLLIN, 0}};
            ::poll(fds, 2, rowTimeoutMs);
        } else if (row == "X: half-close") {
            ::shutdown(connection, SHUT_WR);
            // Ends the server's sending side, then reads until the client closes.
            while (readLine(connection, buffer, line)) {
            }
        } else if (kind == "K:") {
            // Goes around TLS even when TLS is on, writing straight to the socket.
            sendClear(connection, text + "\r\n");
        } else if (row == "X: tls" || row == "X: tls1.2") {
            failed = !startTls(connection, row == "X: tls" ? ServerTlsSession::HighestVersion::Newest
                                                           : ServerTlsSession::HighestVersion::Tls12);
        } else if (row == "X: renegotiate") {
            // Fails if no TLS session was started.
            failed = !m_tlsStarted || !m_tls->requestRenegotiation();
        } else if (row == "X: close-notify") {
            failed = !m_tlsStarted;
            if (!failed)
                m_tls->sendCloseNotify();
            // After the close notice, drains whatever the client still sends.
            while (readLine(connection, buffer, line)) {
            }
        } else if (row == "X: silent" || row == "X: wait") {
            while (readLine(connection, buffer, line)) {
            }
        } else {
            // Any unknown row fails the script.
            failed = true;
        }
        if (failed || !open)
            break;
    }
    {
        std::lock_guard lock(m_mutex);
        m_scriptDone = true;
        // Published together under the lock, so a waiter sees done and failed at the same time.
        m_scriptFailed = failed;
        m_changed.notify_all();
    }
    if (!open)
        return;
    // Keep recording until the client closes or the server is destroyed.
    std::string line;
    // Drains until end of stream, a 20 s silence or stop, then closes; run() marks the connection
    // closed afterwards.
    while (readLine(connection, buffer, line)) {
    }
    ::close(connection);
}
