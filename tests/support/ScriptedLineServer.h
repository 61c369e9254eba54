#pragma once

#include "tests/support/ServerTlsSession.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A line server on 127.0.0.1 (an ephemeral port) that plays a dialogue script on the first
// connection it accepts (and on the next ones, after "X: next") and records every byte the client sends: an SMTP server for the mail
// tests, a news server for the engine's. Rows:
//   "S: text"   send text and CR LF in one write (text may hold CR LF to merge replies, or NUL)
//   "P: text"   send text alone, then pause 100 ms: the first half of a reply split over reads
//   "T: text"   send text and CR LF one byte at a time, 250 ms apart: a server that trickles
//   "R: text"   send text and CR LF over and over until the client closes: an endless reply
//   "W: ms"     pause that many milliseconds
//   "L: ms"     listen: record what the client sends in the clear, whatever it is (a TLS
//               ClientHello too), until it has sent nothing for that many milliseconds; lines
//               among it are read by the rows after
//   "C: line"   read one line (up to CR LF) from the client; what it says is only recorded
//   "D:"        read the message up to and including its closing "." line
//   "H: text"   read a HELO or EHLO line, keep the name it gives, then send text and CR LF
//   "Q: text"   read a line (RCPT TO) and answer it as a server that wants a fully qualified
//               HELO name (Postfix's reject_non_fqdn_helo_hostname): text and CR LF when the
//               kept name holds a dot or is an address literal ("[...]"), else "504 5.5.2 <NAME>: Helo command rejected: need fully-qualified hostname"
//   "X: close"  close the connection
//   "X: reset"  reset the connection (RST)
//   "X: next"   close the connection, accept the client's next one and play the rows after on
//               it (in the clear): a client that connects again
//   "X: half-close" end the server's sending side, keep reading until the client closes
//   "X: stall"  read nothing more until the client closes (its sends come to a halt)
//   "X: silent" answer nothing more; keep reading until the client closes
//   "X: wait"   wait until the client closes the connection
//   "X: tls"    the server's side of a TLS handshake (after STARTTLS, or first for TLS from the
//               start); every row after it goes through TLS, and "received" records the
//               decrypted bytes. A handshake the client gives up ends the script, failed.
//   "X: tls1.2" the same with TLS 1.2 at most
//   "X: renegotiate" ask for a new handshake (a TLS 1.2 HelloRequest)
//   "X: close-notify" end the TLS session (close_notify), then read until the client closes
//   "K: text"   send text and CR LF in the clear even after "X: tls": bytes that someone on
//               the path slips into the connection
// After the last row the server keeps the connection and goes on recording until the client
// closes it or the server is destroyed. Every wait is bounded: a row that does not complete
// within 20 seconds ends the script and marks it failed.
class TestCertificate;

class ScriptedLineServer {
public:
    // `certificate`: what "X: tls" presents; without one that row fails.
    explicit ScriptedLineServer(std::vector<std::string> script, const TestCertificate *certificate = nullptr);
    ~ScriptedLineServer();
    ScriptedLineServer(const ScriptedLineServer &) = delete;
    ScriptedLineServer &operator=(const ScriptedLineServer &) = delete;

    std::uint16_t port() const { return m_port; }
    const std::vector<std::string> &script() const { return m_script; }

    // Waits (at most `timeoutMs`) until every row has run; false when they did not, or when a
    // row timed out.
    bool waitForScript(int timeoutMs = 20000);

    // Waits (at most `timeoutMs`) until the client has closed the connection or it was closed
    // or reset by the script.
    bool waitForClose(int timeoutMs = 20000);

    // Every byte received so far.
    std::string received() const;

    // Whether the client's first bytes were a TLS handshake record (RFC 8446 5.1), as a
    // ClientHello begins: a client that starts TLS before it says anything in the clear.
    bool receivedTlsHandshakeFirst() const;

    // What was received, cut into lines at CR LF (an unfinished last line included).
    std::vector<std::string> receivedLines() const;

    // Number of connections accepted.
    int connections() const;

private:
    void run();
    void play(int connection);
    bool readLine(int connection, std::string &buffer, std::string &line);
    bool waitReadable(int fd);
    void listen(int connection, std::string &buffer, int quietMs);
    // Waits `ms` milliseconds; false when the server is destroyed or the client has closed.
    bool pause(int connection, int ms);
    // Sends every byte unless the client stops reading for a row's time limit or goes away.
    bool sendAll(int connection, std::string_view bytes);
    // Sends on the socket itself, past the TLS session if one is started.
    bool sendClear(int connection, std::string_view bytes);
    bool startTls(int connection, ServerTlsSession::HighestVersion highest);
    void record(const char *data, std::size_t size);

    std::vector<std::string> m_script;
    std::unique_ptr<ServerTlsSession> m_tls; // present when a certificate was given
    bool m_tlsStarted = false;
    std::string m_heloName; // what the last "H:" row read
    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    std::uint16_t m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_received;
    bool m_scriptDone = false;
    bool m_scriptFailed = false;
    bool m_closed = false;
    int m_connections = 0;

    std::thread m_thread;
};
