#include "bench/MeasuredRun.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

} // namespace

Run runMeasured(const std::vector<std::string> &command, const std::string &directory)
{
    // The peak comes from GNU time, which starts the program from its own small process: a
    // child's peak resident set counts that of the process it was forked from, which for the
    // benchmark itself can be larger than the program measured.
    char peakFile[] = "/tmp/vorpa-bench-peak-XXXXXX";
    const int peakFd = ::mkstemp(peakFile);
    if (peakFd < 0)
        throw std::runtime_error("cannot make a file for GNU time's figures");
    ::close(peakFd);
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
    timed.insert(timed.end(), command.begin(), command.end());
    // What the benchmark has printed and not yet written would be written again by the child.
    std::fflush(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(directory.c_str()) != 0)
            ::_exit(127);
        ::setenv("HOME", directory.c_str(), 1);
        std::vector<char *> argv;
        for (const std::string &part : timed)
            argv.push_back(const_cast<char *>(part.c_str()));
        argv.push_back(nullptr);
        if (!::freopen("/dev/null", "r", stdin) || !::freopen("/dev/null", "w", stdout)
            || !::freopen("/dev/null", "w", stderr))
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage = {};
    ::wait4(child, &status, 0, &usage);
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "bench: %s ended with status %d\n", command[0].c_str(), status);
    // The figure is the file's last line; a line before it may say how the program ended.
    long peakKiB = 0;
    std::ifstream peak(peakFile);
    for (std::string line; std::getline(peak, line);) {
        if (!line.empty())
            peakKiB = std::atol(line.c_str());
    }
    ::unlink(peakFile);
    return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime), peakKiB};
}

double Series::median(double Run::*figure) const
{
    std::vector<double> values;
    for (const Run &run : runs)
        values.push_back(run.*figure);
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Series::peakRssMiB() const
{
    long peak = 0;
    for (const Run &run : runs)
        peak = std::max(peak, run.peakRssKiB);
    return double(peak) / 1024;
}
