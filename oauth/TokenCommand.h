#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SecretText;

// The time a token command has to print its token before it is stopped.
inline constexpr std::chrono::milliseconds tokenCommandTimeLimit{30000};

// A command line split into words as a shell splits them, without its expansions: blanks
// separate words, '...' keeps everything as written, "..." keeps everything but a backslash
// before " \ $ ` (which writes that character), and a backslash outside quotes writes the next
// character. None when a quote is not closed.
std::optional<std::vector<std::string>> splitCommandWords(std::string_view line);

// What running a token command came to.
struct TokenCommandOutcome {
    bool succeeded = false;
    bool stopped = false; // shouldStop asked for the end before the command had ended
    // The program the command line names (its first word); empty when it names none.
    std::string program;
    // Why there is no token, in words for the user: empty on success.
    std::string failure;
    // What the command wrote to its standard error, for the log (never its standard output,
    // which is the token).
    std::string errorOutput;
};

// Runs the user's command that prints an OAuth2 access token (a refresh script, a provider's
// helper), as the token of the next login: the first word is the program, looked up on PATH,
// the others its arguments; no shell runs unless the line names one ("sh -c '...'"). Its
// standard input is empty. Its standard output, without the final line end, is the token, held
// in `token` as a secret; the copies made on the way are overwritten. A command that cannot be
// started, ends with a status other than 0 or by a signal, prints nothing, prints more than one
// line or has not ended after `timeLimit` (it is killed, with the processes it started in its
// process group) gives no token, and `token` is wiped. `shouldStop`, when given, is asked
// every tenth of a second while the command runs: true kills it in the same way, at once.
TokenCommandOutcome runTokenCommand(std::string_view commandLine, SecretText &token,
                                    std::chrono::milliseconds timeLimit = tokenCommandTimeLimit,
                                    const std::function<bool()> &shouldStop = {});
