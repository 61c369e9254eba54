/*
 * Fills a MailToken from one of two token providers, picked by fetchMailToken: the desktop's
 * online accounts or the user's command. Each helper passes the caller's SecretText straight to
 * its provider, copies the outcome's flags and texts, and names in words where the token came
 * from.
 */
#include "oauth/MailToken.h"

#include "mail/SecretText.h"
#include "oauth/OnlineAccounts.h"
#include "oauth/TokenCommand.h"

#include <QString>

namespace {

MailToken fromOnlineAccount(std::string_view address, SecretText &token, std::chrono::milliseconds wait)
{
    const OnlineAccountToken outcome = fetchOnlineAccountToken(
        QString::fromUtf8(address.data(), qsizetype(address.size())), token, wait);
    MailToken mailToken;
    mailToken.succeeded = outcome.succeeded;
    mailToken.failure = outcome.failure.toStdString();
    const OnlineMailAccount &account = outcome.account;
    // An empty address means no account matched, so user stays empty; else the account's SMTP user
    // name wins over its address.
    if (!account.address.isEmpty())
        mailToken.user = (account.smtpUser.isEmpty() ? account.address : account.smtpUser).toStdString();
    // Without a matched account the source names the address that was asked for.
    mailToken.source = "the online account "
                       + (account.address.isEmpty() ? std::string(address) : account.shownName().toStdString());
    return mailToken;
}

MailToken fromCommand(std::string_view command, SecretText &token, const std::function<bool()> &shouldStop)
{
    const TokenCommandOutcome outcome = runTokenCommand(command, token, tokenCommandTimeLimit, shouldStop);
    MailToken mailToken;
    mailToken.succeeded = outcome.succeeded;
    mailToken.stopped = outcome.stopped;
    mailToken.failure = outcome.failure;
    mailToken.errorOutput = outcome.errorOutput;
    // The program the outcome names, else the whole command line as given.
    mailToken.source = "the command " + (outcome.program.empty() ? std::string(command) : outcome.program);
    return mailToken;
}

} // namespace

MailToken fetchMailToken(TokenSource source, std::string_view command, std::string_view address, SecretText &token,
                         const std::function<bool()> &shouldStop, std::chrono::milliseconds onlineWait)
{
    switch (source) {
    case TokenSource::OnlineAccount:
        return fromOnlineAccount(address, token, onlineWait);
    case TokenSource::Command:
        return fromCommand(command, token, shouldStop);
    }
    // Reached only for a value outside the enum: a MailToken that did not succeed, with no failure
    // text.
    return {};
}
