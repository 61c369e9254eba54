/*
 * Turns the command line into EngineOptions, or into a text to print together with an exit status.
 * It also derives from the options the timeouts for the news and mail clients and the extra CA
 * certificates. parseCommandLine reads the arguments left to right. --help and --version end the
 * parse at once, and an unknown option or a missing value refuses the whole command line with
 * status 2.
 */
#include "engine/EngineOptions.h"

namespace {

const char *const usage = R"(Usage: vorpa-filter [--once] [--dry-run] [--ca-file FILE] [--timeout SECONDS]
                    [--no-compress]
       vorpa-filter --check FILE [--send-test-mail] [--ca-file FILE] [--timeout SECONDS]
       vorpa-filter --stop
       vorpa-filter --list-groups FILE [--ca-file FILE] [--timeout SECONDS]

Scans the newsgroups of config.txt in the working directory for the filter terms and mails the
matching articles. Without options it stays running and connects on the schedule that
config.txt sets; starting it again in the same directory asks the running one for a pass now.

  --once          make one pass and end (for cron or a systemd timer)
  --dry-run       make one pass that scans and logs and prints what it would mail, mails
                  nothing and moves no mark
  --ca-file FILE  trust the certificates in FILE (PEM) for nntps://, smtp:// and smtps://
                  besides the system's
  --timeout SECONDS  wait at most this long for any connection or reply (default: 30 s
                  to connect, 60 s for a reply)
  --no-compress   do not compress the news connection (COMPRESS DEFLATE): for news
                  servers that get it wrong, and near ones (same host or network)
  --stop          end the engine that runs in this directory (between two steps of
                  its pass) and wait until it has ended
  --check FILE    read the settings of FILE (in the form of config.txt), connect to
                  the news and the mail server, log in, look for each newsgroup and
                  print each step on a line of its own; nothing is scanned, mailed or
                  written. Exit status 0 when every step passed, 1 when one failed
                  (the line says why), 2 when FILE cannot be read
  --send-test-mail  with --check: also mail a short test message to the address of
                  the settings
  --list-groups FILE  fetch the list of newsgroups (with their descriptions) from the
                  news server that the settings FILE (a config.txt) names, and save it
                  as vorpa-groups.txt in the working directory
  --help          show this text
  --version       show the version

Logins for news servers that ask for one, and for smtp:// and smtps:// mail servers, come
from the desktop's keyring (stored by vorpa-setup's "Log in..."), else from ~/.netrc. The log
is logfile.txt (its lines also go to standard error), the marks of the groups are in
vorpa.newsrc, and what the engine does now is in vorpa-filter.status, all in the working
directory.
)";

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    EngineOptions options;
    // The text after an option that takes one, or nothing when the command line ends there.
    const auto valueOf = [&arguments](qsizetype &i) -> std::optional<QString> {
        if (i + 1 >= arguments.size())
            return std::nullopt;
        return arguments[++i];
    };
    const auto refuse = [](const QString &why) {
        // Nothing is run: the message goes out with exit status 2.
        return ParsedCommandLine{std::nullopt, QStringLiteral("vorpa-filter: ") + why + QLatin1Char('\n'), 2};
    };
    // Starts at 1, skipping the program name in arguments[0].
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Acts where it appears: "--help --bogus" prints the usage with status 0, while "--bogus
        // --help" is refused.
        if (argument == QLatin1String("--help"))
            return {std::nullopt, QString::fromLatin1(usage), 0};
        if (argument == QLatin1String("--version"))
            return {std::nullopt, QStringLiteral("vorpa-filter " VORPA_VERSION "\n"), 0};
        if (argument == QLatin1String("--once")) {
            options.once = true;
        } else if (argument == QLatin1String("--stop")) {
            options.stopRunning = true;
        } else if (argument == QLatin1String("--no-compress")) {
            options.noCompression = true;
        } else if (argument == QLatin1String("--dry-run")) {
            options.dryRun = true;
        } else if (argument == QLatin1String("--send-test-mail")) {
            options.sendTestMail = true;
        } else if (argument == QLatin1String("--list-groups") || argument == QLatin1String("--check")
                   || argument == QLatin1String("--ca-file")) {
            // Only a missing value is refused. A repeated option is taken again, and the last
            // value wins.
            const std::optional<QString> file = valueOf(i);
            if (!file)
                return refuse(argument + QStringLiteral(" wants a FILE"));
            QString &target = argument == QLatin1String("--check")         ? options.checkFile
                              : argument == QLatin1String("--list-groups") ? options.listGroupsFile
                                                                           : options.caFile;
            target = *file;
        } else if (argument == QLatin1String("--timeout")) {
            const std::optional<QString> seconds = valueOf(i);
            bool number = false;
            // A missing value leaves number false, so it is refused just like text, zero or a
            // negative count: "--timeout 0" and "--timeout abc" both fail.
            options.timeoutSeconds = seconds ? seconds->toInt(&number) : 0;
            if (!number || options.timeoutSeconds <= 0)
                return refuse(QStringLiteral("--timeout wants a number of seconds"));
        } else {
            return refuse(QStringLiteral("unknown option \"%1\" (see --help)").arg(argument));
        }
    }
    // Checked after the loop, so the two options may come in either order.
    if (options.sendTestMail && options.checkFile.isEmpty())
        return refuse(QStringLiteral("--send-test-mail goes with --check FILE"));
    return {options, {}, 0};
}

NntpClient::Limits EngineOptions::nntpLimits() const
{
    NntpClient::Limits limits;
    // Without --timeout the client's own defaults stay. With it, one value serves both connect and
    // reply: 45 s gives 45000 ms each.
    if (timeoutSeconds > 0)
        limits.connectMs = limits.replyMs = timeoutSeconds * 1000;
    return limits;
}

ArticleMailer::Limits EngineOptions::mailLimits() const
{
    // Without --timeout the defaults stay. Otherwise the value in seconds, not multiplied as for
    // the news limits, fills each of the three limits.
    if (timeoutSeconds > 0)
        return {timeoutSeconds, timeoutSeconds, timeoutSeconds};
    return {};
}

QList<QSslCertificate> EngineOptions::caCertificates() const
{
    // An empty path gives no extra certificates. A file that cannot be read, or that holds none,
    // also gives an empty list.
    return caFile.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(caFile);
}
