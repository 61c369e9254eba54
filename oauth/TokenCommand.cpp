/*
 * Runs a user's token command without a shell and turns its standard output into a secret token.
 * splitCommandWords cuts the line into a program and its arguments. runTokenCommand starts the
 * program in a process group of its own with empty input and waits in 100 ms slices against both
 * its deadline and the caller's stop question. When either ends the wait, it kills the whole
 * group, then sorts the outcome into one failure message or one token. Every path that gives no
 * token leaves the SecretText wiped and overwrites the captured output.
 */
#include "oauth/TokenCommand.h"

#include "mail/SecretText.h"
#include "netrc/Netrc.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

// How often a running command's caller is asked whether to stop.
constexpr qint64 stopPollMs = 100;

// Whole seconds when the limit is at least one second, so 30000 ms gives "30 s" and 1500 ms gives
// "1 s" with the rest dropped; below a second the milliseconds are written, as in "250 ms".
std::string secondsText(std::chrono::milliseconds limit)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return seconds >= 1 ? std::to_string(seconds) + " s" : std::to_string(limit.count()) + " ms";
}

} // namespace

std::optional<std::vector<std::string>> splitCommandWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    // Marks that a word has begun, not that it holds characters, so a lone '' or "" still yields
    // one empty word.
    bool inWord = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        // A single quote takes everything up to the next single quote as written, backslashes
        // included; for example, a 'b c' gives the words a and b c.
        if (c == '\'') {
            const std::size_t end = line.find('\'', at + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            word.append(line.substr(at + 1, end - at - 1));
            at = end;
        } else if (c == '"') {
            for (++at;; ++at) {
                if (at >= line.size())
                    return std::nullopt;
                if (line[at] == '"')
                    break;
                if (line[at] == '\\' && at + 1 < line.size()
                    && std::string_view("\"\\$`").find(line[at + 1]) != std::string_view::npos)
                    ++at;
                word += line[at];
            }
        } else if (c == '\\' && at + 1 < line.size()) {
            word += line[++at];
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

TokenCommandOutcome runTokenCommand(std::string_view commandLine, SecretText &token,
                                    std::chrono::milliseconds timeLimit, const std::function<bool()> &shouldStop)
{
    // Wiped first, so that each early return below leaves no token behind from an earlier run.
    token.wipe();
    TokenCommandOutcome outcome;
    const std::optional<std::vector<std::string>> words = splitCommandWords(commandLine);
    if (!words) {
        outcome.failure = "the token command has a quote that is not closed";
        return outcome;
    }
    if (words->empty()) {
        outcome.failure = "the token command is empty";
        return outcome;
    }
    QStringList arguments;
    for (auto word = words->begin() + 1; word != words->end(); ++word)
        arguments << QString::fromStdString(*word);
    outcome.program = words->front();
    const std::string &program = outcome.program;

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // A process group of its own, so that a command that outlives its limit is stopped with
    // whatever it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QString::fromStdString(program), arguments);
    if (!process.waitForStarted()) {
        outcome.failure = "the token command " + program
                          + " could not be started: " + process.errorString().toStdString();
        return outcome;
    }
    const QDeadlineTimer deadline(timeLimit);
    bool finished = false;
    // Each wait lasts the smaller of 100 ms and the deadline's remaining time, so shouldStop is
    // asked between waits. The loop ends on the first of finishing, the deadline passing or a
    // stop.
    while (!finished && !deadline.hasExpired() && !outcome.stopped) {
        finished = process.waitForFinished(int(std::min(deadline.remainingTime(), stopPollMs)));
        outcome.stopped = !finished && shouldStop && shouldStop();
    }
    if (!finished) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
    }
    QByteArray output = process.readAllStandardOutput();
    outcome.errorOutput = process.readAllStandardError().trimmed().toStdString();
    // A stop is checked before a timeout, because a stopped command has not finished either.
    if (outcome.stopped)
        outcome.failure = "the token command " + program + " was stopped with the rest of the work";
    else if (!finished)
        outcome.failure = "the token command " + program + " did not end within " + secondsText(timeLimit)
                          + " and was stopped";
    else if (process.exitStatus() != QProcess::NormalExit)
        outcome.failure = "the token command " + program + " was ended by a signal";
    else if (process.exitCode() != 0)
        outcome.failure = "the token command " + program + " failed with exit status "
                          + std::to_string(process.exitCode());
    if (!outcome.failure.empty()) {
        wipeSecret(output);
        return outcome;
    }
    // The final line end is not part of the token.
    if (output.endsWith('\n'))
        output.chop(output.endsWith("\r\n") ? 2 : 1);
    // An output of only "\n" or "\r\n" is empty after the chop; a \r or \n still inside, as in
    // "a\nb", means several lines.
    if (output.isEmpty())
        outcome.failure = "the token command " + program + " printed no token";
    else if (output.contains('\n') || output.contains('\r'))
        outcome.failure = "the token command " + program + " printed more than one line, not one token";
    else {
        token.assign(std::string_view(output.constData(), std::size_t(output.size())));
        outcome.succeeded = true;
    }
    wipeSecret(output);
    return outcome;
}
