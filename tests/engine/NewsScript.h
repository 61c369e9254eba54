#pragma once

#include <string>
#include <vector>

// One pass of vorpa-filter against a scripted news server (ScriptedLineServer's rows) over the
// groups alt.a and alt.b with one general term, and what it must leave behind.
struct NewsScript {
    const char *name;
    std::vector<std::string> script = {};
    bool fullHeader = false;
    bool organization = false; // "Organization" ticked besides "Subject"
    std::string term = "match"; // the general term, in UTF-8
    std::string netrc = {}; // ~/.netrc ("" for none)
    std::string newsrcBefore = {}; // vorpa.newsrc before the pass ("" for none)
    std::string headnum = "0"; // "Scan last"
    std::vector<std::string> expectedCommands = {}; // every line the engine sent, in order
    std::string logged = {}; // a line of the log
    std::string printed = {}; // what --dry-run printed ("" for a pass with --once)
    int exitCode = 0;
    std::string newsrc = {}; // vorpa.newsrc afterwards ("" for none)
    std::string notLogged = {}; // a text no log line may hold ("" for no such check)
};

// An overview line (RFC 3977 8.3) of article number with a subject, <number@example.test>.
std::string overview(long long number, const std::string &subject);

// Plays the script in the current directory (a TempDir) with "--timeout 2" and checks the
// exit status, the log, the output, the commands and vorpa.newsrc.
void playNewsScript(const NewsScript &row);
