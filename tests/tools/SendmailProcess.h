#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <string>

// What a run of vorpa-sendmail ended with.
struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs vorpa-sendmail (or the copy of it at `program`) with `input` on a pipe for its standard
// input, or with the file `inputFile` as its standard input, in `environment`; ended after a
// minute at the latest.
ToolResult runTool(const QStringList &arguments, const std::string &input = {}, const QString &inputFile = {},
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                   const QString &program = {});

QStringList toArguments(std::initializer_list<std::string> list);

// What look(pid) finds in vorpa-sendmail, sending as bob with `arguments` added and in
// `environment`, once it has logged in with `password` (AUTH PLAIN) to a server that then keeps
// it waiting for its next reply; empty when the login never came.
std::string lookAfterLogin(const std::string &password, const QStringList &arguments,
                           const QProcessEnvironment &environment, const std::function<std::string(qint64 pid)> &look);
