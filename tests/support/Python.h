#pragma once

#include <QStringList>

#include <string>

// Runs Debian's /usr/bin/python3 on a script with `input` on its standard input and returns its
// standard output, byte for byte. Throws std::runtime_error with Python's standard error when
// the script fails, and ends it after 60 seconds.
std::string runPython(const std::string &script, const std::string &input = {}, const QStringList &arguments = {});

// The same for a script file.
std::string runPythonScript(const std::string &path, const QStringList &arguments, const std::string &input = {});
