#pragma once

#include <string>
#include <vector>

// A program's run to its end: its wall time, its CPU time and its peak resident set.
struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakRssKiB = 0;
};

// Runs a program in `directory` (also its HOME) with no input, its output and its log on
// standard error dropped, and measures it (through GNU time, /usr/bin/time); a status other
// than 0 is reported on standard error.
Run runMeasured(const std::vector<std::string> &command, const std::string &directory);

// The measurements of one kind over all rounds.
struct Series {
    std::vector<Run> runs;

    // The median of one figure of the runs: &Run::seconds or &Run::cpuSeconds.
    double median(double Run::*figure = &Run::seconds) const;
    double peakRssMiB() const;
};
