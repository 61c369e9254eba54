/*
 * Command-line entry point for a sendmail-style tool: it parses the arguments, answers help or
 * version requests directly, and otherwise hands a SendMail object and the options to SendmailRun
 * before entering the Qt event loop.
 */
#include "mail/SendMail.h"
#include "tools/EventText.h"
#include "tools/SendmailOptions.h"
#include "tools/SendmailRun.h"

#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    SendmailOptions options;
    try {
        // Skips argv[0]; a malformed argument raises std::invalid_argument and becomes a usage
        // exit.
        options = parseSendmailOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument &error) {
        printDiagnostic(stderr, error.what());
        return int(SendmailExit::Usage);
    }
    if (options.help) {
        std::fputs(sendmailHelp().c_str(), stdout);
        return int(SendmailExit::Accepted);
    }
    if (options.version) {
        std::fputs("vorpa-sendmail " VORPA_VERSION "\n", stdout);
        return int(SendmailExit::Accepted);
    }
    SendMail mail(&application);
    SendmailRun run(mail, options, stdout, stderr);
    // If start fails, the event loop never runs; otherwise the exit code comes from exec.
    if (!run.start())
        return int(SendmailExit::Usage);
    return application.exec();
}
