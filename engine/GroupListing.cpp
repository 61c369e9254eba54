/*
 * Lists every group a news server offers, with its description, into a file in the current
 * directory. run reads the #NNTP key from the given settings file, connects, logs in and asks to
 * read through NntpSession, then readGroups builds the list and a name-to-index map that
 * readDescriptions needs to place each description, so the two must run in that order. The file is
 * replaced only once both are read. Progress lines go to the out stream and errors to the err
 * stream, and run returns unusable, serverFailed or listed.
 */
#include "engine/GroupListing.h"

#include "config/Configuration.h"
#include "config/Errors.h"
#include "durable/DurableFile.h"
#include "engine/NewsServerAddress.h"
#include "engine/nntp/NntpCommands.h"
#include "engine/nntp/NntpSession.h"
#include "enginefiles/TrustedCertificates.h"

#include <QDir>
#include <QHash>

namespace {

// A line of progress for every so many groups or descriptions.
constexpr qsizetype progressStep = 5000;

} // namespace

GroupListing::GroupListing(const EngineOptions &options, std::FILE *out, std::FILE *err)
    : m_options(options)
    , m_out(out)
    , m_err(err)
{
}

// Flushed after every line so the user sees progress while a list of many thousand groups is still
// coming in.
void GroupListing::progress(const QString &line) const
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
}

// Returns the status it is given so that callers can end with return fail(...).
int GroupListing::fail(int status, const QString &line) const
{
    std::fputs((QStringLiteral("vorpa-filter: ") + line + QLatin1Char('\n')).toLocal8Bit().constData(), m_err);
    return status;
}

int GroupListing::run()
{
    const std::string settingsFile = m_options.listGroupsFile.toLocal8Bit().toStdString();
    std::string serverText;
    try {
        // A missing key and an empty value are reported alike; a file that cannot be read throws
        // IoError, caught below.
        if (!ReadTextKeyFrom(settingsFile, "#NNTP", serverText) || serverText.empty())
            return fail(unusable, QStringLiteral("%1 names no news server (#NNTP)").arg(m_options.listGroupsFile));
    } catch (const IoError &error) {
        return fail(unusable,
                    QStringLiteral("%1: %2").arg(m_options.listGroupsFile, QString::fromLocal8Bit(error.what())));
    }
    const std::optional<NntpServerAddress> server = parseNewsServerAddress(serverText);
    if (!server) {
        return fail(unusable, QStringLiteral("#NNTP \"%1\" is no news server address (host, host:port or "
                                             "nntps://host:port)")
                                  .arg(QString::fromLatin1(serverText)));
    }
    const QString where =
        QStringLiteral("%1:%2%3").arg(server->host).arg(server->port).arg(server->tls ? " (TLS)" : "");

    NntpClient nntp(*server, m_options.nntpLimits());
    nntp.addCaCertificates(m_options.caCertificates());
    // The certificates the user trusts are read from the current directory, for this server's host
    // and port only.
    nntp.trustCertificate(TrustedCertificates::load(QDir::currentPath()).trusted(server->host, server->port));
    ServerGroupList list;
    list.server = where;
    // The session ends on a refused login instead of going on, and runs without compression; its
    // step callback prints only the login.
    NntpSession session(nntp, NntpSession::RefusedLogin::Ends, NntpSession::Compression::Off,
                        [this](NntpSession::Step step, const NntpReply &) {
                            if (step == NntpSession::Step::LoggedIn)
                                progress(QStringLiteral("logged in"));
                        });
    try {
        progress(QStringLiteral("connecting to %1").arg(where));
        const NntpReply greeting = session.connect();
        // 200 and 201 both mean the server is ready to serve; any other greeting ends the listing.
        if (greeting.code != NntpCode::PostingAllowed && greeting.code != NntpCode::PostingProhibited)
            return fail(serverFailed,
                        QStringLiteral("news server %1 refused the connection: %2").arg(where, replyText(greeting)));
        progress(QStringLiteral("connected: %1").arg(replyText(greeting)));
        const NntpSession::Opening opening = session.startReading();
        if (opening.outcome == NntpSession::Outcome::LoginRefused) {
            const std::optional<NetrcLogin> &login = nntp.login();
            return fail(serverFailed,
                        QStringLiteral("news server %1 refused the login of %2: %3 (%4)")
                            .arg(where, login ? login->place : QStringLiteral("the keyring"), replyText(opening.reply),
                                 NntpSession::loginRefusalWords(opening.reply)));
        }
        if (opening.outcome == NntpSession::Outcome::ReadingRefused) {
            return fail(serverFailed,
                        QStringLiteral("news server %1 refused reading: %2").arg(where, replyText(opening.reply)));
        }
        // The time is taken when reading starts, before the groups come in.
        list.fetched = QDateTime::currentDateTimeUtc();
        GroupIndexes indexes;
        readGroups(nntp, list, indexes);
        readDescriptions(nntp, list, indexes);
        nntp.quit();
    } catch (const NntpError &error) {
        // A certificate the client refused is printed to the out stream so that the user can see
        // which one it was.
        if (const std::optional<ServerCertificate> certificate = nntp.refusedCertificate())
            progress(certificate->line());
        return fail(serverFailed,
                    QStringLiteral("news server %1: %2").arg(where, QString::fromStdString(error.what())));
    }

    const QString file = QString::fromLatin1(ServerGroupList::fileName);
    // The file is written only after groups and descriptions are read, so a server failure leaves
    // the former file as it was.
    if (const std::optional<QString> failure = replaceFile(file, list.toBytes()))
        return fail(unusable, *failure);
    progress(QStringLiteral("written: %1 groups to %2").arg(list.groups.size()).arg(file));
    return listed;
}

void GroupListing::readGroups(NntpClient &nntp, ServerGroupList &list, GroupIndexes &indexes)
{
    qsizetype received = 0;
    readActiveGroups(nntp, [&](QByteArrayView group) {
        // A name the server lists again (its fault) is kept once: a list of millions of
        // repeated lines costs no more than its distinct names.
        const QByteArray name = group.toByteArray();
        const qsizetype known = indexes.size();
        // operator[] adds a new name with a default index, so a change in size tells a new name.
        // Example: "a", "b", "a" gives a→0 and b→1, two groups, and received 3.
        qsizetype &place = indexes[name]; // one lookup, which adds the name when it is new
        if (indexes.size() != known) {
            place = qsizetype(list.groups.size());
            list.groups.push_back({name, {}});
        }
        // received counts repeated lines too, so the progress counts lines, not distinct groups.
        if (++received % progressStep == 0)
            progress(QStringLiteral("groups received: %1").arg(received));
    });
    progress(QStringLiteral("groups received: %1").arg(received));
}

void GroupListing::readDescriptions(NntpClient &nntp, ServerGroupList &list, const GroupIndexes &indexes)
{
    qsizetype received = 0;
    const std::optional<NntpReply> none = readGroupDescriptions(
        nntp, [&](QByteArrayView name, QByteArrayView description) {
            // A description of a group the active list did not name is dropped and not counted.
            const auto found = indexes.constFind(name.toByteArray());
            if (found == indexes.cend())
                return;
            list.groups[size_t(*found)].description = serverText(description).toUtf8();
            if (++received % progressStep == 0)
                progress(QStringLiteral("descriptions received: %1").arg(received));
        });
    // none holds the server's reply when it gives no descriptions; the list is still written,
    // without them.
    if (none) {
        progress(QStringLiteral("no descriptions: %1").arg(replyText(*none)));
        return;
    }
    progress(QStringLiteral("descriptions received: %1").arg(received));
}
