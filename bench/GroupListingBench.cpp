// vorpa-filter --list-groups fed a long LIST ACTIVE (RFC 3977 7.6.3) by a loopback news server
// of the benchmark's own: lines of one one-letter name, repeated ("a 1 1 y", as a broken or
// hostile server may send them), and lines of distinct names, each list of the sizes given in MB
// (default: 16 64). Wall time, CPU time and peak resident set of the program (GNU time), and the
// groups it wrote to vorpa-groups.txt. --filter names another vorpa-filter to measure (an
// older build, to compare).
//
//   build/bench/group_listing_bench [--filter PROGRAM] [MB ...]

#include "bench/MeasuredRun.h"
#include "tests/engine/EngineRun.h"
#include "tests/support/LoopbackListener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t megabyte = 1000 * 1000;

// A news server that answers every connection the same way, until it is destroyed: MODE READER
// and the lists; LIST ACTIVE with `list`, LIST NEWSGROUPS empty.
class ListServer {
public:
    explicit ListServer(std::string list)
        : m_list(std::move(list))
        , m_listener(listenOnLoopback())
        , m_thread([this] { serve(); })
    {
    }
    ~ListServer()
    {
        m_stop = true;
        ::shutdown(m_listener.fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener.fd);
    }
    ListServer(const ListServer &) = delete;
    ListServer &operator=(const ListServer &) = delete;

    std::uint16_t port() const { return m_listener.port; }

private:
    void serve()
    {
        while (!m_stop) {
            const int connection = ::accept(m_listener.fd, nullptr, nullptr);
            if (connection < 0)
                return;
            talk(connection);
            ::close(connection);
        }
    }

    static bool sendAll(int connection, const std::string &bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }

    void talk(int connection) const
    {
        if (!sendAll(connection, "200 bench server ready\r\n"))
            return;
        std::string buffer;
        char chunk[4096];
        for (;;) {
            const std::size_t end = buffer.find("\r\n");
            if (end == std::string::npos) {
                const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return;
                buffer.append(chunk, std::size_t(n));
                continue;
            }
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            std::string reply;
            if (line == "MODE READER")
                reply = "200 reading\r\n";
            else if (line == "LIST ACTIVE")
                reply = "215 list follows\r\n" + m_list + ".\r\n";
            else if (line == "LIST NEWSGROUPS")
                reply = "215 descriptions follow\r\n.\r\n";
            else if (line == "QUIT")
                reply = "205 bye\r\n";
            else
                reply = "500 unknown command\r\n";
            if (!sendAll(connection, reply) || line == "QUIT")
                return;
        }
    }

    std::string m_list;
    LoopbackListener m_listener;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// LIST ACTIVE lines up to `bytes`: one name over and over, or a new name on each line.
std::string activeList(std::size_t bytes, bool distinct)
{
    std::string list;
    list.reserve(bytes + 64);
    for (std::size_t n = 0; list.size() < bytes; ++n)
        list += distinct ? "alt.bench.group" + std::to_string(n) + " 1 1 y\r\n" : std::string("a 1 1 y\r\n");
    return list;
}

long lineCount(const std::filesystem::path &file)
{
    std::ifstream in(file);
    long lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    std::string program = VORPA_FILTER;
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--filter" && i + 1 < argc)
            program = argv[++i];
        else
            sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
    if (sizes.empty())
        sizes = {16, 64};
    const std::filesystem::path directory = std::filesystem::temp_directory_path()
                                            / ("group-listing-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);

    std::printf("| list | size | wall | CPU | peak RSS | groups written |\n|---|---|---|---|---|---|\n");
    for (const bool distinct : {false, true}) {
        for (const std::size_t mb : sizes) {
            const ListServer server(activeList(mb * megabyte, distinct));
            EngineConfig settings;
            settings.nntp = "127.0.0.1:" + std::to_string(server.port());
            settings.write(directory / "config.txt");
            const Run run = runMeasured({program, "--list-groups", "config.txt"}, directory.string());
            // The file holds three lines of heading before the groups.
            const long groups = std::max(0L, lineCount(directory / "vorpa-groups.txt") - 3);
            std::printf("| %s | %zu MB | %.2f s | %.2f s | %.1f MB | %ld |\n",
                        distinct ? "distinct names" : "\"a 1 1 y\" repeated", mb, run.seconds, run.cpuSeconds,
                        double(run.peakRssKiB) / 1024.0, groups);
            std::fflush(stdout);
            std::filesystem::remove(directory / "vorpa-groups.txt");
        }
    }
    std::filesystem::remove_all(directory);
    return 0;
}
