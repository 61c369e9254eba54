// The engine's peak memory for one matching article of the largest size it mails (64 MB),
// read and mailed whole: lines of 1, 72 and 1,000 bytes, over a plain and a compressed
// connection. A news server of its own serves the article (nntp_article_server.py), smtp_sink
// takes the mail, and GNU time measures vorpa-filter --once.
//
// Usage: article_memory_bench [MEGABYTES]   (64 unless given)

#include "bench/MeasuredRun.h"
#include "bench/ServerProcess.h"
#include "tests/engine/EngineRun.h"

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char **argv)
{
    const std::string megabytes = argc > 1 ? argv[1] : "64";
    std::printf("one matching article of %s MB, mailed by vorpa-filter --once\n\n", megabytes.c_str());
    std::printf("| line bytes | connection | wall s | peak RSS MiB |\n|---|---|---|---|\n");
    const ServerProcess smtp({VORPA_SMTP_SINK});
    for (const char *lineBytes : {"1", "72", "1000"}) {
        for (const bool compressed : {false, true}) {
            std::vector<std::string> command = {VORPA_ARTICLE_SERVER, megabytes, lineBytes};
            if (compressed)
                command.push_back("--compress");
            const ServerProcess news(command);
            QTemporaryDir directory;
            EngineConfig config;
            config.nntp = "127.0.0.1:" + std::to_string(news.port());
            config.smtp = "127.0.0.1:" + std::to_string(smtp.port());
            config.generalTerms = {"match"};
            config.groups = {{"bench.big", {}}};
            const std::string dir = directory.path().toStdString();
            config.write(dir + "/config.txt");
            std::ofstream(dir + "/vorpa.newsrc") << "bench.big: 0\n";
            const Run run = runMeasured({VORPA_FILTER, "--once"}, dir);
            std::printf("| %s | %s | %.1f | %.0f |\n", lineBytes, compressed ? "COMPRESS DEFLATE" : "plain",
                        run.seconds, double(run.peakRssKiB) / 1024.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
