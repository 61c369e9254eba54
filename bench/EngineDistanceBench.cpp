// The engine at a distance: a first pass over 200 groups of 500 new articles each (100,000),
// 1,000 terms, one article in a hundred matching, through a link of 50 ms each way and
// 20 Mbit/s each way (link_proxy) to a private INN, mailing each match to a local sink. Side
// by side in each round: the engine's pass through the link, the same with one command at a
// time without compression (VORPA_NNTP_ONE_AT_A_TIME=1, for measurement only), the pass
// without compression (--no-compress) and the bytes it moves, the same filtering by a Python
// nntplib script (--dry-run against the script, which mails nothing), a raw socket reader's
// fetch of every overview through the link (what the link allows), and on loopback a dry-run
// pass, compressed as INN offers it and without, against that raw reader, and their peak RSS. The link's own limit of a pass is its bytes
// on the wire at the rate plus ten round trips.
//
//   engine_distance_bench [ROUNDS [DELAY_MS [MBIT [ENGINE]]]]     (default 3 50 20, the built engine)
//
// ENGINE: a copy of vorpa-filter to measure, so that a build during the run changes nothing.

#include "bench/ArticlePosting.h"
#include "bench/MeasuredRun.h"
#include "bench/ServerProcess.h"
#include "engine/nntp/NntpClient.h"
#include "tests/engine/EngineRun.h"
#include "tests/support/InnServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

constexpr int groupCount = 200;
constexpr long long articlesPerGroup = 500;
constexpr int posters = 4;

std::string groupName(int index)
{
    return "far.group" + std::to_string(index);
}

// Posts articlesPerGroup articles to every group, one group per article, over a few
// connections at once; every hundredth subject holds the term that matches.
void fill(const InnServer &inn)
{
    std::vector<std::thread> threads;
    std::vector<std::string> failures(posters);
    for (int poster = 0; poster < posters; ++poster) {
        threads.emplace_back([&, poster] {
            try {
                std::mt19937 random(unsigned(poster) + 7);
                NntpClient client({QStringLiteral("127.0.0.1"), inn.port(), false}, {});
                client.connectToServer();
                for (int group = poster; group < groupCount; group += posters) {
                    for (long long i = 1; i <= articlesPerGroup; ++i) {
                        std::string subject = randomSubject(random);
                        if (i % 100 == 0)
                            subject += " needle";
                        postArticle(client, i, groupName(group), subject);
                    }
                }
                client.quit();
            } catch (const std::exception &error) {
                failures[size_t(poster)] = error.what();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const std::string &failure : failures) {
        if (!failure.empty())
            throw std::runtime_error(failure);
    }
}

// A fresh first pass: marks of 0 (every article new), no journal, no log.
void prepareDirectory(const std::string &directory, int newsPort, int smtpPort, const std::vector<std::string> &terms)
{
    std::filesystem::remove(directory + "/vorpa.journal");
    std::filesystem::remove(directory + "/logfile.txt");
    EngineConfig config;
    config.nntp = "127.0.0.1:" + std::to_string(newsPort);
    config.smtp = "127.0.0.1:" + std::to_string(smtpPort);
    config.sender = true;
    config.generalTerms = terms;
    for (int group = 0; group < groupCount; ++group)
        config.groups.push_back({groupName(group), {}});
    config.write(directory + "/config.txt");
    // A mail per match, as the figures were measured: no digests past 50 single mails.
    std::ofstream(directory + "/vorpa.ini", std::ios::trunc) << "[mail]\neach-limit=0\n";
    std::ofstream newsrc(directory + "/vorpa.newsrc", std::ios::trunc);
    for (int group = 0; group < groupCount; ++group)
        newsrc << groupName(group) << ": 0\n";
}

// The fastest reader there is: one raw socket, every GROUP and OVER sent at once, the replies
// read in large blocks and only counted, TCP_QUICKACK re-armed before each read.
Run rawOverviewFetch(int port)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect");
    std::string commands = "MODE READER\r\n";
    for (int group = 0; group < groupCount; ++group)
        commands += "GROUP " + groupName(group) + "\r\nOVER 1-" + std::to_string(articlesPerGroup) + "\r\n";
    commands += "QUIT\r\n";
    if (::send(fd, commands.data(), commands.size(), 0) != ssize_t(commands.size()))
        throw std::runtime_error("cannot send");
    std::vector<char> buffer(1 << 20);
    // The last four bytes before the current one: a block ends with "\r\n.\r\n".
    std::uint32_t before = 0;
    int ends = 0;
    for (;;) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            const auto byte = std::uint8_t(buffer[size_t(i)]);
            if (byte == '\n' && before == 0x0d0a2e0d)
                ++ends;
            before = (before << 8) | byte;
        }
    }
    ::close(fd);
    if (ends < groupCount)
        std::fprintf(stderr, "raw fetch: %d overviews of %d\n", ends, groupCount);
    return {double(timer.nsecsElapsed()) / 1e9, 0, 0};
}

// The bytes of the connection through the proxy that ended `connections`th: up, down. The
// proxy writes them once both directions are closed, which may be just after the client ends.
std::pair<double, double> countsOf(const std::string &file, int connections)
{
    for (int wait = 0; wait < 100; ++wait) {
        std::ifstream counts(file);
        double up = 0;
        double down = 0;
        int lines = 0;
        for (double u = 0, d = 0; counts >> u >> d; ++lines) {
            up = u;
            down = d;
        }
        if (lines >= connections)
            return {up, down};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("link_proxy wrote no counts");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int delayMs = argc > 2 ? std::atoi(argv[2]) : 50;
    const double mbit = argc > 3 ? std::atof(argv[3]) : 20;
    const std::string engine = argc > 4 ? argv[4] : VORPA_FILTER;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    ::setenv("INN_HISTORY_SIZE", std::to_string(groupCount * articlesPerGroup * 2 + 1000).c_str(), 1);
    std::vector<std::string> groups;
    for (int group = 0; group < groupCount; ++group)
        groups.push_back(groupName(group));
    InnServer inn(groups);
    std::printf("posting %lld articles to %d groups...\n", groupCount * articlesPerGroup, groupCount);
    QElapsedTimer posting;
    posting.start();
    fill(inn);
    std::printf("posted in %.1f s\n", double(posting.nsecsElapsed()) / 1e9);

    QTemporaryDir directory;
    const std::string dir = directory.path().toStdString();
    std::vector<std::string> terms;
    for (int i = 0; i < 999; ++i)
        terms.push_back("absent-term-" + std::to_string(i));
    terms.push_back("needle");
    {
        std::ofstream file(dir + "/terms.txt");
        for (const std::string &term : terms)
            file << term << "\n";
    }
    const std::string counts = dir + "/link-counts.txt";
    const ServerProcess sink({VORPA_SMTP_SINK});
    const ServerProcess link(
        {VORPA_LINK_PROXY, "0", std::to_string(inn.port()), std::to_string(delayMs), std::to_string(mbit), counts});
    const double bytesPerSecond = mbit * 1e6 / 8;
    const double roundTrip = 2 * delayMs / 1000.0;

    Series raw;
    Series pipelined;
    Series plain;
    std::vector<double> plainLimits;
    std::vector<double> shares; // compressed bytes down / plain bytes down
    Series oneAtATime;
    Series python;
    Series dryRun;
    Series rawLoopback;
    Series dryRunLoopback;
    Series dryRunLoopbackPlain;
    std::vector<double> limits;
    std::vector<double> rawLimits;
    const std::vector<std::string> pythonCommand = [&] {
        std::vector<std::string> command = {"/usr/bin/python3", VORPA_PYTHON_FILTER, "127.0.0.1",
                                            std::to_string(link.port()), dir + "/terms.txt"};
        command.insert(command.end(), groups.begin(), groups.end());
        return command;
    }();
    int connections = 0; // through the link so far
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d of %d\n", round, rounds);
        raw.runs.push_back(rawOverviewFetch(link.port()));
        const auto [rawUp, rawDown] = countsOf(counts, ++connections);
        rawLimits.push_back(std::max(rawUp, rawDown) / bytesPerSecond + 10 * roundTrip);

        prepareDirectory(dir, link.port(), sink.port(), terms);
        pipelined.runs.push_back(runMeasured({engine, "--once"}, dir));
        const auto [up, down] = countsOf(counts, ++connections);
        limits.push_back(std::max(up, down) / bytesPerSecond + 10 * roundTrip);
        std::printf("  pass: %.3f s, %.0f bytes up, %.0f down\n", pipelined.runs.back().seconds, up, down);

        prepareDirectory(dir, link.port(), sink.port(), terms);
        plain.runs.push_back(runMeasured({engine, "--once", "--no-compress"}, dir));
        const auto [plainUp, plainDown] = countsOf(counts, ++connections);
        plainLimits.push_back(std::max(plainUp, plainDown) / bytesPerSecond + 10 * roundTrip);
        shares.push_back(down / plainDown);
        std::printf("  plain pass: %.3f s, %.0f bytes up, %.0f down\n", plain.runs.back().seconds, plainUp, plainDown);

        prepareDirectory(dir, link.port(), sink.port(), terms);
        ::setenv("VORPA_NNTP_ONE_AT_A_TIME", "1", 1);
        oneAtATime.runs.push_back(runMeasured({engine, "--once", "--no-compress"}, dir));
        ::unsetenv("VORPA_NNTP_ONE_AT_A_TIME");
        ++connections;
        std::printf("  one at a time: %.3f s\n", oneAtATime.runs.back().seconds);

        prepareDirectory(dir, link.port(), sink.port(), terms);
        dryRun.runs.push_back(runMeasured({engine, "--once", "--dry-run"}, dir));
        python.runs.push_back(runMeasured(pythonCommand, dir));
        connections += 2;

        rawLoopback.runs.push_back(rawOverviewFetch(inn.port()));
        prepareDirectory(dir, inn.port(), sink.port(), terms);
        dryRunLoopback.runs.push_back(runMeasured({engine, "--once", "--dry-run"}, dir));
        prepareDirectory(dir, inn.port(), sink.port(), terms);
        dryRunLoopbackPlain.runs.push_back(runMeasured({engine, "--once", "--dry-run", "--no-compress"}, dir));
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double limit = median(limits);
    const double plainLimit = median(plainLimits);
    std::printf("\nmedians of %d rounds; %d groups of %lld articles, 1,000 terms, 1 %% matching:\n", rounds, groupCount,
                articlesPerGroup);
    std::printf("through %d ms each way, %.0f Mbit/s each way:\n", delayMs, mbit);
    std::printf("  raw overview fetch        %8.3f s  (its link limit %.3f s)\n", raw.median(), median(rawLimits));
    std::printf("  vorpa-filter --once       %8.3f s  %.2fx its link limit of %.3f s (goal 1.3x), CPU %.3f s, "
                "peak RSS %.1f MiB\n",
                pipelined.median(), pipelined.median() / limit, limit, pipelined.median(&Run::cpuSeconds),
                pipelined.peakRssMiB());
    std::printf("  --no-compress             %8.3f s  %.2fx its link limit of %.3f s; compressed bytes down %.0f %% "
                "of plain (goal 40 %%)\n",
                plain.median(), plain.median() / plainLimit, plainLimit, 100 * median(shares));
    std::printf("  one command at a time     %8.3f s  %.1fx the pass (goal 10x), %.1fx the --no-compress pass\n",
                oneAtATime.median(), oneAtATime.median() / pipelined.median(), oneAtATime.median() / plain.median());
    std::printf("  vorpa-filter --dry-run    %8.3f s\n", dryRun.median());
    std::printf("  Python nntplib script     %8.3f s  %.1fx the dry run (goal 20x), peak RSS %.1f MiB\n",
                python.median(), python.median() / dryRun.median(), python.peakRssMiB());
    std::printf("on loopback:\n");
    std::printf("  raw overview fetch        %8.3f s\n", rawLoopback.median());
    std::printf("  vorpa-filter --dry-run    %8.3f s  %.2fx the raw fetch (goal 1.3x), CPU %.3f s, peak RSS %.1f MiB "
                "(goal 32 MB)\n",
                dryRunLoopback.median(), dryRunLoopback.median() / rawLoopback.median(),
                dryRunLoopback.median(&Run::cpuSeconds), dryRunLoopback.peakRssMiB());
    std::printf("  --dry-run --no-compress   %8.3f s  %.2fx the raw fetch (goal 1.3x), CPU %.3f s, peak RSS %.1f MiB\n",
                dryRunLoopbackPlain.median(), dryRunLoopbackPlain.median() / rawLoopback.median(),
                dryRunLoopbackPlain.median(&Run::cpuSeconds), dryRunLoopbackPlain.peakRssMiB());
    return 0;
}
