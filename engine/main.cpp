/*
 * Parses the command line, then either prints the parser's output or runs exactly one mode: group
 * listing, settings check, or the engine.
 */
#include "engine/Engine.h"
#include "engine/EngineOptions.h"
#include "engine/GroupListing.h"
#include "engine/SettingsCheck.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const ParsedCommandLine command = parseCommandLine(QCoreApplication::arguments());
    // With no options parsed, status 0 sends the output to stdout and any other status to stderr.
    if (!command.options) {
        std::fputs(command.output.toLocal8Bit().constData(), command.exitStatus == 0 ? stdout : stderr);
        return command.exitStatus;
    }
    // A group listing wins over a settings check when both files are given; the engine runs only
    // when neither is.
    if (!command.options->listGroupsFile.isEmpty())
        return GroupListing(*command.options).run();
    if (!command.options->checkFile.isEmpty())
        return SettingsCheck(*command.options, stdout).run();
    Engine engine(*command.options);
    return engine.run();
}
