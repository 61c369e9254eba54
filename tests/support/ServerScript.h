#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <string>

// The shell script of a test server (inn_server.sh, oauth_mail_server.sh: start, stop, tools)
// run to its end within timeoutMs: its standard output. Throws std::runtime_error naming the
// script and the command when it does not end in time or fails, with its error output.
std::string runServerScript(const QString &script, const QStringList &arguments, int timeoutMs,
                            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// The KEY=VALUE lines a script's start prints (the port, the login, ...), by key.
std::map<std::string, std::string> serverScriptValues(const std::string &output);

// "SCRIPT stop INSTANCE" for a server that is going away: a failure is left unsaid.
void stopServerScript(const QString &script, const std::filesystem::path &instance);
