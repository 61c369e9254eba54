// The engine's speed and memory against a private INN on loopback: a bare OVER fetch of the
// group with the engine's own client, one dry-run pass of vorpa-filter over the same range with
// 1,000 terms, the same filtering as a user's Python nntplib script, and full-header mode
// against pipelined raw HEADs. Prints one line per measurement.
//
//   engine_bench [ARTICLES]     (default 10000)

#include "engine/nntp/NntpClient.h"
#include "tests/support/InnServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string group = "bench.articles";

// Runs a program to its end and returns the seconds it took and its peak resident set in KiB.
std::pair<double, long> runMeasured(const std::vector<std::string> &command, const std::string &directory)
{
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(directory.c_str()) != 0)
            ::_exit(127);
        ::setenv("HOME", directory.c_str(), 1);
        std::vector<char *> argv;
        for (const std::string &part : command)
            argv.push_back(const_cast<char *>(part.c_str()));
        argv.push_back(nullptr);
        if (!::freopen("/dev/null", "w", stdout))
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage = {};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "engine_bench: %s ended with status %d\n", command[0].c_str(), status);
    return {double(timer.nsecsElapsed()) / 1e9, usage.ru_maxrss};
}

void enterGroup(NntpClient &client)
{
    client.connectToServer();
    client.command("MODE READER");
    client.command(QByteArray::fromStdString("GROUP " + group));
}

double bareOverFetch(const InnServer &inn, long long articles, long long *lines)
{
    QElapsedTimer timer;
    timer.start();
    NntpClient client({QStringLiteral("127.0.0.1"), inn.port(), false}, {});
    enterGroup(client);
    client.sendCommand("OVER 1-" + QByteArray::number(articles));
    client.readReply();
    client.readBlock([&](QByteArrayView) { ++*lines; });
    client.quit();
    return double(timer.nsecsElapsed()) / 1e9;
}

double pipelinedHeads(const InnServer &inn, long long first, long long last)
{
    QElapsedTimer timer;
    timer.start();
    NntpClient client({QStringLiteral("127.0.0.1"), inn.port(), false}, {});
    enterGroup(client);
    for (long long number = first; number <= last; ++number)
        client.sendCommand("HEAD " + QByteArray::number(number));
    for (long long number = first; number <= last; ++number) {
        if (client.readReply().code == 221)
            client.readBlock([](QByteArrayView) {});
    }
    client.quit();
    return double(timer.nsecsElapsed()) / 1e9;
}

void writeConfig(const std::string &directory, std::uint16_t port, bool fullHeader, long long headnum,
                 const std::vector<std::string> &terms)
{
    std::ofstream config(directory + "/config.txt", std::ios::binary);
    auto entry = [&](const char *key, const std::string &value) { config << key << "\r\n" << value << "\r\n\r\n"; };
    entry("#NNTP", "127.0.0.1:" + std::to_string(port));
    entry("#SMTP", "127.0.0.1:25");
    entry("#EMAIL", "me@example.test");
    entry("#CONSTART", "TRUE");
    entry("#EENHEID", "Minutes");
    entry("#TIJD", "0");
    entry("#HEADNUM", std::to_string(headnum));
    entry("#FULLHEAD", fullHeader ? "TRUE" : "FALSE");
    entry("#HEADSUBJECT", "TRUE");
    entry("#HEADSENDER", "TRUE");
    entry("#HEADORG", "FALSE");
    entry("#HAEDCASE", "FALSE");
    config << "#FILTER\r\n";
    for (const std::string &term : terms)
        config << term << "\r\n";
    config << "\r\n#GROUP\r\n" << group << "\r\n\r\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const long long articles = argc > 1 ? std::atoll(argv[1]) : 10000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("INN_HISTORY_SIZE", std::to_string(articles * 2 + 1000).c_str(), 1);
    InnServer inn({group});
    std::mt19937 random(7);
    const char *const words[] = {"release", "question", "offer", "meeting", "report", "update", "review", "notes"};
    std::printf("posting %lld articles...\n", articles);
    {
        // One connection for every POST: a connection per article costs a server process each.
        NntpClient poster({QStringLiteral("127.0.0.1"), inn.port(), false}, {});
        poster.connectToServer();
        for (long long i = 1; i <= articles; ++i) {
            std::string subject = std::string(words[random() % 8]) + " " + std::to_string(random()) + " "
                                  + words[random() % 8];
            if (i % 1000 == 0)
                subject += " needle";
            if (poster.command("POST").code != 340)
                return 1;
            poster.sendCommand(QByteArray::fromStdString("From: poster" + std::to_string(i % 97)
                                                         + "@example.test\r\nNewsgroups: " + group + "\r\nSubject: "
                                                         + subject + "\r\n\r\nBody " + std::to_string(i) + "\r\n."));
            if (poster.readReply().code != 240)
                return 1;
        }
        poster.quit();
    }
    std::vector<std::string> terms;
    for (int i = 0; i < 999; ++i)
        terms.push_back("absent-term-" + std::to_string(i));
    terms.push_back("needle");

    QTemporaryDir directory;
    const std::string dir = directory.path().toStdString();
    {
        std::ofstream file(dir + "/terms.txt");
        for (const std::string &term : terms)
            file << term << "\n";
    }
    long long lines = 0;
    const double bare = bareOverFetch(inn, articles, &lines);
    std::printf("bare OVER fetch of %lld lines:            %.3f s\n", lines, bare);

    writeConfig(dir, inn.port(), false, 0, terms);
    std::ofstream(dir + "/vorpa.newsrc") << group << ": 0\n"; // scan the whole group
    const auto [pass, rss] = runMeasured({VORPA_FILTER, "--dry-run"}, dir);
    std::printf("vorpa-filter pass, 1,000 terms:           %.3f s (%.2fx the bare fetch), peak RSS %ld KiB\n", pass,
                pass / bare, rss);

    const auto [python, pythonRss] = runMeasured(
        {"/usr/bin/python3", VORPA_PYTHON_FILTER, "127.0.0.1", std::to_string(inn.port()), group, dir + "/terms.txt"},
        dir);
    std::printf("Python nntplib script, 1,000 terms:       %.3f s (vorpa-filter %.1fx faster), peak RSS %ld KiB\n",
                python, python / pass, pythonRss);

    const long long heads = std::min(articles, 1000LL);
    const double raw = pipelinedHeads(inn, articles - heads + 1, articles);
    writeConfig(dir, inn.port(), true, heads, terms);
    std::remove((dir + "/vorpa.newsrc").c_str());
    const auto [full, fullRss] = runMeasured({VORPA_FILTER, "--dry-run"}, dir);
    std::printf("pipelined raw HEAD x %lld:                %.3f s\n", heads, raw);
    std::printf("vorpa-filter full-header pass, %lld HEADs: %.3f s (%.2fx), peak RSS %ld KiB\n", heads, full,
                full / raw, fullRss);
    return 0;
}
