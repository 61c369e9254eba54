#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <string>

// A program run to its end: its exit status (-1 when it crashed, could not start or did not end
// within 300 seconds), its standard output and its standard error, byte for byte.
struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with nothing on its standard input, in the current directory, with the given
// environment (the test's own by default).
CommandResult runCommand(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
