#pragma once

#include <chrono>
#include <optional>
#include <string>

// The environment variable that may hold the password for --user.
inline constexpr const char *smtpPasswordVariable = "VORPA_SMTP_PASSWORD";

// How long a password file may take to deliver its first line (a pipe from a program).
inline constexpr std::chrono::seconds passwordFileWait{10};

// A password for --user, and what to warn the user of.
struct SmtpPassword {
    std::string password;
    // The file it came from lets group or others read it; empty when it does not.
    std::string warning;
};

// The password of `user` at the mail server `host`, never from the command line, taken from
// the first of:
// - passwordFile, when given: its first line, without the line end; a file whose first line is
//   empty, or that delivers nothing within passwordFileWait (a named pipe without a writer), is
//   refused;
// - the environment variable VORPA_SMTP_PASSWORD, when it is set and not empty; it is
//   overwritten and removed from the environment once read, so no program started later
//   inherits it;
// - the desktop keyring's entry for the mail server host when its login is `user`, or else the
//   ~/.netrc entry for host (or its default entry) whose login is `user`; a keyring entry for
//   another user does not hide it.
// Throws std::invalid_argument with a message for the user when the file cannot be read or
// holds no password, or none of them has a password.
SmtpPassword findSmtpPassword(const std::string &user, const std::string &host,
                              const std::optional<std::string> &passwordFile);
