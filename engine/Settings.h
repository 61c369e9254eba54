#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// What the engine takes from config.txt for one pass. Texts are Windows-1252 bytes.
struct Settings {
    struct Group {
        std::string name;
        std::vector<std::string> terms;
    };

    std::string newsServer;
    std::string smtpServer;
    std::string email;
    bool connectAtStart = false;
    // 0: one pass, then the engine ends; else between shortestInterval and longestInterval
    double intervalSeconds = 0;
    long long headnum = 0; // 0: no cap beyond the mark
    bool fullHeader = false;
    bool subject = false;
    bool sender = false;
    bool organization = false;
    bool caseSensitive = false;
    std::vector<std::string> generalTerms;
    std::vector<Group> groups; // in the order of the file

    // What the reader changed to make the values usable, for the log.
    std::vector<std::string> adjustments;

    static constexpr double shortestIntervalSeconds = 60;
    static constexpr double longestIntervalSeconds = 366 * 86400.0;
};

// Reads config.txt of the working directory through the configuration reader. Throws
// SettingsError naming the key and the value it cannot use, or the file error. A term of
// blanks alone is left out (it would match every article); an interval outside the bounds is
// brought to the nearer one, with a line in adjustments.
Settings readSettings();

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
