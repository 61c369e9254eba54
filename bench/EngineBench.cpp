// The engine's speed and memory against a private INN on loopback, at the scale of its goals:
// one vorpa-filter --dry-run pass (overview mode, 1,000 terms, one article in a thousand
// matches) over ten groups of ARTICLES/10 and one over a group of ARTICLES, each beside a bare
// OVER fetch of the same ranges with the engine's own client and the same filtering by a
// Python nntplib script; a pass over one small group, so that the peak RSS can be compared
// across sizes; full-header mode for 1,000 articles against pipelined raw HEADs; and a real
// pass (marks saved, no match) over GROUPS groups with one new article each, against the bare
// GROUP and OVER of every group over one connection: its network time. Every measurement runs
// RUNS times, side by side in each round; the medians and their ratios are printed.
//
//   engine_bench [ARTICLES [RUNS [GROUPS]]]     (default 100000 3 10000)

#include "bench/ArticlePosting.h"
#include "bench/MeasuredRun.h"
#include "engine/nntp/NntpClient.h"
#include "tests/engine/EngineRun.h"
#include "tests/support/InnServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

namespace {

const std::string bigGroup = "bench.big";
constexpr int smallGroupCount = 10;
constexpr long long headerArticles = 1000;

std::vector<std::string> smallGroups()
{
    std::vector<std::string> groups;
    for (int i = 0; i < smallGroupCount; ++i)
        groups.push_back("bench.small" + std::to_string(i));
    return groups;
}

NntpClient connectedClient(const InnServer &inn)
{
    return NntpClient({QStringLiteral("127.0.0.1"), inn.port(), false}, {});
}

// The whole OVER range of each group over one connection, each line read and dropped: the
// network time of a pass that scans every group's articles.
Run bareOverFetch(const InnServer &inn, const std::vector<std::string> &groups)
{
    QElapsedTimer timer;
    timer.start();
    NntpClient client = connectedClient(inn);
    client.connectToServer();
    client.command("MODE READER");
    for (const std::string &group : groups) {
        const QList<QByteArray> fields = client.command(QByteArray::fromStdString("GROUP " + group)).line.split(' ');
        client.sendCommand("OVER " + fields.value(2) + '-' + fields.value(3));
        if (client.readReply().code == 224)
            client.readBlock([](QByteArrayView) {});
    }
    client.quit();
    return {double(timer.nsecsElapsed()) / 1e9, 0, 0};
}

// HEAD for the newest articles of the group, every request sent before the first reply is read.
Run pipelinedHeads(const InnServer &inn, long long first, long long last)
{
    QElapsedTimer timer;
    timer.start();
    NntpClient client = connectedClient(inn);
    client.connectToServer();
    client.command("MODE READER");
    client.command(QByteArray::fromStdString("GROUP " + bigGroup));
    for (long long number = first; number <= last; ++number)
        client.sendCommand("HEAD " + QByteArray::number(number));
    for (long long number = first; number <= last; ++number) {
        if (client.readReply().code == 221)
            client.readBlock([](QByteArrayView) {});
    }
    client.quit();
    return {double(timer.nsecsElapsed()) / 1e9, 0, 0};
}

// Posts the articles over one connection (a connection per article costs a server process
// each), article i to newsgroupsOf(i). With `needles`, every thousandth subject holds the term
// that matches.
void postArticles(const InnServer &inn, const std::function<std::string(long long)> &newsgroupsOf, long long count,
                  std::mt19937 &random, bool needles = true)
{
    NntpClient poster = connectedClient(inn);
    poster.connectToServer();
    for (long long i = 1; i <= count; ++i) {
        std::string subject = randomSubject(random);
        if (needles && i % 1000 == 0)
            subject += " needle";
        postArticle(poster, i, newsgroupsOf(i), subject);
    }
    poster.quit();
}

// A config.txt for one pass over the groups; with no "#HEADNUM" cap, marks of 0 make the pass
// scan every article.
void prepareDirectory(const std::string &directory, std::uint16_t port, const std::vector<std::string> &groups,
                      bool fullHeader, const std::vector<std::string> &terms)
{
    EngineConfig config;
    config.nntp = "127.0.0.1:" + std::to_string(port);
    config.smtp = "127.0.0.1:25";
    config.headnum = fullHeader ? std::to_string(headerArticles) : "0";
    config.fullHeader = fullHeader;
    config.sender = true;
    config.generalTerms = terms;
    for (const std::string &group : groups)
        config.groups.push_back({group, {}});
    config.write(directory + "/config.txt");
    std::ofstream newsrc(directory + "/vorpa.newsrc", std::ios::trunc);
    if (!fullHeader) {
        for (const std::string &group : groups)
            newsrc << group << ": 0\n";
    }
}

// An overview pass over some groups: the bare fetch, the engine and the Python script.
struct Scan {
    const char *name;
    std::vector<std::string> groups;
    long long articles;
    bool withPython;
    Series bare;
    Series engine;
    Series python;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const long long articles = argc > 1 ? std::atoll(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int manyGroupCount = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10000;
    const long long smallArticles = articles / smallGroupCount;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // The history database is sized for every article posted, with room to spare: a table
    // that fills up slows every later POST down.
    const long long posts = articles + smallArticles + manyGroupCount;
    ::setenv("INN_HISTORY_SIZE", std::to_string(posts * 2 + 1000).c_str(), 1);
    std::vector<std::string> manyGroups;
    for (int i = 0; i < manyGroupCount; ++i)
        manyGroups.push_back("bench.many." + std::to_string(i));
    std::vector<std::string> groups = smallGroups();
    std::vector<std::string> allGroups = groups;
    allGroups.push_back(bigGroup);
    allGroups.insert(allGroups.end(), manyGroups.begin(), manyGroups.end());
    InnServer inn(allGroups);

    std::printf("posting %lld articles to %s and %lld crossposted to the %d small groups...\n", articles,
                bigGroup.c_str(), smallArticles, smallGroupCount);
    QElapsedTimer posting;
    posting.start();
    std::mt19937 random(7);
    std::string crosspost;
    for (const std::string &group : groups)
        crosspost += (crosspost.empty() ? "" : ",") + group;
    postArticles(inn, [&](long long) { return crosspost; }, smallArticles, random);
    postArticles(inn, [](long long) { return bigGroup; }, articles, random);
    postArticles(inn, [&](long long i) { return manyGroups[size_t(i - 1)]; }, manyGroupCount, random, false);
    std::printf("posted in %.1f s\n", double(posting.nsecsElapsed()) / 1e9);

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

    Scan scans[] = {
        {"ten groups", groups, smallArticles * smallGroupCount, true, {}, {}, {}},
        {"one group", {bigGroup}, articles, true, {}, {}, {}},
        {"one small group", {groups.front()}, smallArticles, false, {}, {}, {}},
    };
    Series rawHeads;
    Series fullHeader;
    Series manyBare;
    Series manyEngine;
    const long long heads = std::min(articles, headerArticles);
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d of %d\n", round, rounds);
        for (Scan &scan : scans) {
            scan.bare.runs.push_back(bareOverFetch(inn, scan.groups));
            prepareDirectory(dir, inn.port(), scan.groups, false, terms);
            scan.engine.runs.push_back(runMeasured({VORPA_FILTER, "--dry-run"}, dir));
            if (scan.withPython) {
                std::vector<std::string> command = {"/usr/bin/python3", VORPA_PYTHON_FILTER, "127.0.0.1",
                                                    std::to_string(inn.port()), dir + "/terms.txt"};
                command.insert(command.end(), scan.groups.begin(), scan.groups.end());
                scan.python.runs.push_back(runMeasured(command, dir));
            }
        }
        rawHeads.runs.push_back(pipelinedHeads(inn, articles - heads + 1, articles));
        prepareDirectory(dir, inn.port(), {bigGroup}, true, terms);
        fullHeader.runs.push_back(runMeasured({VORPA_FILTER, "--dry-run"}, dir));
        manyBare.runs.push_back(bareOverFetch(inn, manyGroups));
        prepareDirectory(dir, inn.port(), manyGroups, false, terms);
        manyEngine.runs.push_back(runMeasured({VORPA_FILTER, "--once"}, dir));
    }

    std::printf("\nmedians of %d rounds, 1,000 terms, overview mode:\n", rounds);
    for (const Scan &scan : scans) {
        std::printf("%s, %lld articles:\n", scan.name, scan.articles);
        std::printf("  bare OVER fetch        %8.3f s\n", scan.bare.median());
        std::printf(
            "  vorpa-filter pass      %8.3f s  %.2fx the bare fetch (goal 1.3x), CPU %.3f s, peak RSS %.1f MiB\n",
            scan.engine.median(), scan.engine.median() / scan.bare.median(), scan.engine.median(&Run::cpuSeconds),
            scan.engine.peakRssMiB());
        if (scan.withPython)
            std::printf("  Python nntplib script  %8.3f s  %.1fx the engine's time (goal 20x), peak RSS %.1f MiB\n",
                        scan.python.median(), scan.python.median() / scan.engine.median(), scan.python.peakRssMiB());
    }
    std::printf("full header, %lld articles:\n", heads);
    std::printf("  pipelined raw HEADs    %8.3f s\n", rawHeads.median());
    std::printf("  vorpa-filter pass      %8.3f s  %.2fx the raw HEADs (goal 2x), CPU %.3f s, peak RSS %.1f MiB\n",
                fullHeader.median(), fullHeader.median() / rawHeads.median(), fullHeader.median(&Run::cpuSeconds),
                fullHeader.peakRssMiB());
    std::printf("%d groups, one new article each, marks saved:\n", manyGroupCount);
    std::printf("  bare GROUP and OVER    %8.3f s\n", manyBare.median());
    std::printf("  vorpa-filter pass      %8.3f s  %.3f s over the network time (goal 3 s), CPU %.3f s, peak RSS "
                "%.1f MiB\n",
                manyEngine.median(), manyEngine.median() - manyBare.median(), manyEngine.median(&Run::cpuSeconds),
                manyEngine.peakRssMiB());
    return 0;
}
