// A slow link on loopback, for measuring a news client at a distance where no qdisc (netem) is
// available: a TCP proxy that delays every byte by a one-way delay and limits each direction
// to a rate, as a link of that length and bandwidth would. Each byte leaves when the bytes
// before it have gone at the rate, and arrives the delay later; what waits is queued (up to
// 8 MB a direction, as a sender's socket buffer would hold), so the sender is not slowed by
// the proxy's own reads.
//
//   link_proxy LISTEN_PORT TARGET_PORT DELAY_MS MBIT_PER_S COUNTS_FILE
//
// Listens on 127.0.0.1:LISTEN_PORT (0: any free port, printed on standard output as the
// first line) and connects each client to 127.0.0.1:TARGET_PORT. When a connection ends, a
// line "UP DOWN" (bytes client to server, server to client) is appended to COUNTS_FILE.
// Runs until it is killed.

#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t pieceBytes = 4096; // the unit of pacing
constexpr std::size_t queueLimit = 8 * 1024 * 1024;

struct Link {
    std::chrono::nanoseconds delay;
    double bytesPerSecond;
};

struct Piece {
    Clock::time_point arrival; // when its last byte reaches the far end
    std::string bytes;
};

// One direction of a connection: a reader that stamps what arrives with its time on the far
// side, and a writer that hands it over then.
class Direction {
public:
    Direction(int from, int to, Link link)
        : m_from(from)
        , m_to(to)
        , m_link(link)
    {
    }

    void run()
    {
        std::thread writer([this] { write(); });
        read();
        writer.join();
    }

    unsigned long long bytes() const { return m_bytes; }

private:
    void read()
    {
        Clock::time_point sentUntil = Clock::now(); // when the link is free again
        std::vector<char> buffer(pieceBytes);
        for (;;) {
            const ssize_t got = ::read(m_from, buffer.data(), buffer.size());
            std::unique_lock lock(m_mutex);
            if (got <= 0) {
                m_ended = true;
                m_changed.notify_all();
                return;
            }
            m_bytes += std::size_t(got);
            const auto onTheWire = std::chrono::nanoseconds(std::int64_t(double(got) / m_link.bytesPerSecond * 1e9));
            sentUntil = std::max(sentUntil, Clock::now()) + onTheWire;
            m_queue.push_back({sentUntil + m_link.delay, std::string(buffer.data(), std::size_t(got))});
            m_queued += std::size_t(got);
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_queued < queueLimit || m_failed; });
            if (m_failed)
                return;
        }
    }

    void write()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_ended; });
            if (m_queue.empty()) {
                ::shutdown(m_to, SHUT_WR);
                return;
            }
            Piece piece = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(piece.arrival);
            std::size_t done = 0;
            while (done < piece.bytes.size()) {
                const ssize_t put = ::send(m_to, piece.bytes.data() + done, piece.bytes.size() - done, MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                done += std::size_t(put);
            }
            lock.lock();
            m_queued -= piece.bytes.size();
            if (done < piece.bytes.size()) {
                // The far end is gone: the near end hears of it.
                m_failed = true;
                ::shutdown(m_from, SHUT_RD);
                m_changed.notify_all();
                return;
            }
            m_changed.notify_all();
        }
    }

    int m_from;
    int m_to;
    Link m_link;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_queue;
    std::size_t m_queued = 0;
    bool m_ended = false;
    bool m_failed = false;
    unsigned long long m_bytes = 0;
};

int listenOn(int port)
{
    try {
        return listenOnLoopback(std::uint16_t(port)).fd;
    } catch (const std::runtime_error &error) {
        std::fprintf(stderr, "link_proxy: %s\n", error.what());
        std::exit(1);
    }
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void serve(int client, int targetPort, Link link, std::string countsFile)
{
    const int server = connectTo(targetPort);
    if (server < 0) {
        ::close(client);
        return;
    }
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Direction up(client, server, link);
    Direction down(server, client, link);
    std::thread upThread([&] { up.run(); });
    down.run();
    upThread.join();
    ::close(client);
    ::close(server);
    if (std::FILE *counts = std::fopen(countsFile.c_str(), "a")) {
        std::fprintf(counts, "%llu %llu\n", up.bytes(), down.bytes());
        std::fclose(counts);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: link_proxy LISTEN_PORT TARGET_PORT DELAY_MS MBIT_PER_S COUNTS_FILE\n");
        return 2;
    }
    const int targetPort = std::atoi(argv[2]);
    const Link link{std::chrono::milliseconds(std::atoi(argv[3])), std::atof(argv[4]) * 1e6 / 8};
    const std::string countsFile = argv[5];
    const int listener = listenOn(std::atoi(argv[1]));
    sockaddr_in bound = {};
    socklen_t length = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &length);
    std::printf("%d\n", ntohs(bound.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client >= 0)
            std::thread(serve, client, targetPort, link, countsFile).detach();
    }
}
