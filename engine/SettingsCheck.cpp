/*
 * Runs the --check of a settings file. run copies the file as config.txt into a temporary folder,
 * reads it with readSettings, and prints the vorpa.ini problems and unusable terms. checkNews then
 * opens an NntpSession and selects each group. checkMail drives ArticleMailer up to RCPT TO, or to
 * the accepted test mail, and turns the way it failed into one line. Trusted certificates, the CA
 * file path and vorpa.ini all come from the directory the check started in, before it moves into
 * the temporary folder.
 */
#include "engine/SettingsCheck.h"

#include "config/AnsiText.h"
#include "engine/ArticleMailer.h"
#include "engine/EngineLog.h"
#include "engine/NewsServerAddress.h"
#include "engine/SettingsTerms.h"
#include "engine/SmtpServerAddress.h"
#include "engine/nntp/NntpClient.h"
#include "engine/nntp/NntpCommands.h"
#include "engine/nntp/NntpSession.h"
#include "keyring/Keyring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslSocket>
#include <QTemporaryDir>

#include <optional>

namespace {

// Only TLS 1.2 and 1.3 get a version number. Any other protocol shows as plain "TLS".
QString tlsVersion(QSsl::SslProtocol protocol)
{
    switch (protocol) {
    case QSsl::TlsV1_2:
        return QStringLiteral("TLS 1.2");
    case QSsl::TlsV1_3:
        return QStringLiteral("TLS 1.3");
    default:
        return QStringLiteral("TLS");
    }
}

// Whom the certificate was made for: its common name, else its DNS names.
QString certificateHolder(const QSslCertificate &certificate)
{
    QStringList names = certificate.subjectInfo(QSslCertificate::CommonName);
    if (names.isEmpty())
        names = certificate.subjectAlternativeNames().values(QSsl::DnsEntry);
    return names.isEmpty() ? QStringLiteral("no name") : names.join(QStringLiteral(", "));
}

// The line for a reply that refuses reading: RFC 4643 2.1, 480 the server wants a login; else
// (RFC 3977 3.2.1, 502) this session may not read at all.
QString readingRefusalLine(const NntpReply &reply, const NntpClient &client, const QString &host)
{
    // For 480 the order of tests matters: an already authenticated client comes first, then one
    // holding a stored login, and only then the case with none stored.
    if (reply.code != NntpCode::LoginWanted)
        return QStringLiteral("news: the server refused reading: %1").arg(replyText(reply));
    if (client.authenticated())
        return QStringLiteral("news: the server asks for a login again after it took one: %1").arg(replyText(reply));
    if (client.login())
        return QStringLiteral("news: the server asks for a login it does not offer: %1").arg(replyText(reply));
    return QStringLiteral("news: the server asks for a login, and none is stored for %1: %2")
        .arg(host, replyText(reply));
}

// The folder the check works in, holding FILE as config.txt, and the working directory
// put back when it ends.
class CheckFolder {
public:
    // m_previous is declared, and so set, before m_folder. The && chain changes the directory only
    // after the folder exists and the copy succeeded.
    explicit CheckFolder(const QString &settingsFile)
        : m_previous(QDir::currentPath())
    {
        m_ready = m_folder.isValid() && QFile::copy(settingsFile, m_folder.filePath(QStringLiteral("config.txt")))
                  && QDir::setCurrent(m_folder.path());
    }
    // Restores the directory even when ready() is false. Members are destroyed after this body, so
    // the temporary folder is removed only once the working directory has left it.
    ~CheckFolder() { QDir::setCurrent(m_previous); }
    CheckFolder(const CheckFolder &) = delete;
    CheckFolder &operator=(const CheckFolder &) = delete;

    bool ready() const { return m_ready; }

private:
    QString m_previous;
    QTemporaryDir m_folder;
    bool m_ready = false;
};

} // namespace

SettingsCheck::SettingsCheck(const EngineOptions &options, std::FILE *out)
    : m_options(options)
    , m_out(out)
    , m_trusted(TrustedCertificates::load(QDir::currentPath()))
{
    // Made absolute against the starting directory. run later moves into the temporary folder,
    // where a relative path would point inside it.
    if (!m_options.caFile.isEmpty())
        m_options.caFile = QFileInfo(m_options.caFile).absoluteFilePath();
}

void SettingsCheck::step(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
}

int SettingsCheck::run()
{
    // Tested before the copy, so a missing file gets its own line rather than the temporary-folder
    // one.
    if (!QFileInfo(m_options.checkFile).isFile()) {
        step(QStringLiteral("settings: cannot read %1").arg(m_options.checkFile));
        return FileUnreadable;
    }
    // vorpa.ini of the working directory, as a pass started there reads it.
    const IniSettings ini = IniSettings::read(QDir::current().filePath(QString::fromLatin1(IniSettings::fileName)));
    // From here to the end of run the working directory is the temporary folder. readSettings
    // therefore reads the copy, and both server checks run inside it.
    const CheckFolder folder(m_options.checkFile);
    if (!folder.ready()) {
        step(QStringLiteral("settings: cannot read %1 in a temporary folder").arg(m_options.checkFile));
        return FileUnreadable;
    }
    Settings settings;
    // A file that readSettings refuses ends the check before any server is tried, with the same
    // status as an unreadable file.
    try {
        settings = readSettings();
    } catch (const SettingsError &error) {
        step(QStringLiteral("settings: %1").arg(QString::fromLocal8Bit(error.what())));
        return FileUnreadable;
    }
    // vorpa.ini problems are printed only after config.txt was read, and they do not fail the
    // check on their own.
    for (const QString &problem : ini.problems)
        step(QStringLiteral("settings: ") + problem);
    // A term that cannot be used is a step that failed: the pass would leave it out.
    const QStringList badTerms = readSettingsTerms(settings).refusals;
    for (const QString &refusal : badTerms)
        step(QStringLiteral("terms: ") + refusal);
    // The keyring's notices (one that does not answer, or stays locked) are lines of the check.
    setKeyringNotice([this](const QString &line) { step(QStringLiteral("keyring: ") + line); });
    // Separate statements, so the mail server is tried even when the news check failed.
    const bool newsPassed = checkNews(settings);
    const bool mailPassed = checkMail(settings, ini.mailLogin);
    // Cleared before run returns, since the notice lambda holds this.
    setKeyringNotice({});
    const bool passed = newsPassed && mailPassed && badTerms.isEmpty();
    step(passed ? QStringLiteral("check: every step passed") : QStringLiteral("check: a step failed"));
    return passed ? AllPassed : StepFailed;
}

bool SettingsCheck::checkNews(const Settings &settings)
{
    const std::optional<NntpServerAddress> server = parseNewsServerAddress(settings.newsServer);
    if (!server) {
        step(QStringLiteral("news: \"%1\" is no news server address (host, host:port or nntps://host:port)")
                 .arg(fromAnsi(settings.newsServer)));
        return false;
    }
    const QString where = QStringLiteral("%1:%2").arg(server->host).arg(server->port);
    NntpClient client(*server, m_options.nntpLimits());
    client.addCaCertificates(m_options.caCertificates());
    client.trustCertificate(m_trusted.trusted(server->host, server->port));
    // The session ends on a refused login and runs without compression. Its callback prints a line
    // only for a completed login with a stored login and for a server offering none; every other
    // step is ignored.
    NntpSession session(client, NntpSession::RefusedLogin::Ends, NntpSession::Compression::Off,
                        [&](NntpSession::Step kind, const NntpReply &) {
                            const std::optional<NetrcLogin> &login = client.login();
                            if (kind == NntpSession::Step::LoggedIn && login)
                                step(QStringLiteral("news: logged in as %1").arg(login->login));
                            else if (kind == NntpSession::Step::LoginNotOffered)
                                step(QStringLiteral("news: the server offers no login (AUTHINFO USER is not among "
                                                    "its capabilities); reading without it"));
                        });
    NntpReply greeting;
    try {
        greeting = session.connect();
    } catch (const NntpError &error) {
        // When the client holds a refused certificate, its line comes before the error, without
        // the "cannot connect" wording.
        if (const std::optional<ServerCertificate> certificate = client.refusedCertificate()) {
            step(QStringLiteral("news: ") + certificate->line());
            step(QStringLiteral("news: ") + QString::fromStdString(error.what()));
            return false;
        }
        step(QStringLiteral("news: cannot connect to %1: %2").arg(where, QString::fromStdString(error.what())));
        return false;
    }
    // Only the two greeting codes for posting allowed or prohibited count as a connection. Any
    // other greeting is reported with the server's reply, and the connection is quit.
    if (greeting.code != NntpCode::PostingAllowed && greeting.code != NntpCode::PostingProhibited) {
        step(QStringLiteral("news: %1 refused the connection: %2").arg(where, replyText(greeting)));
        client.quit();
        return false;
    }
    // With a TLS socket the line names the protocol and the certificate's holder. A set
    // untrustedCertificate adds ", trusted by you" with its reason words.
    if (const QSslSocket *tls = client.tlsSocket()) {
        const std::optional<ServerCertificate> &userTrusted = client.untrustedCertificate();
        step(QStringLiteral("news: connected to %1 over %2, certificate for %3%4")
                 .arg(where, tlsVersion(tls->sessionProtocol()), certificateHolder(tls->peerCertificate()),
                      userTrusted ? QStringLiteral(", trusted by you (%1)").arg(userTrusted->reasonWords())
                                  : QString()));
    } else {
        step(QStringLiteral("news: connected to %1 without encryption").arg(where));
    }
    bool passed = true;
    try {
        // A refused login or refused reading ends the check here, each after quitting the
        // connection.
        const NntpSession::Opening opening = session.startReading();
        if (opening.outcome == NntpSession::Outcome::LoginRefused) {
            step(QStringLiteral("news: %1: %2")
                     .arg(NntpSession::loginRefusalWords(opening.reply), replyText(opening.reply)));
            client.quit();
            return false;
        }
        if (opening.outcome == NntpSession::Outcome::ReadingRefused) {
            step(readingRefusalLine(opening.reply, client, server->host));
            client.quit();
            return false;
        }
        // An empty group list is only reported; passed stays true.
        if (settings.groups.empty())
            step(QStringLiteral("news: no newsgroup is listed"));
        for (const Settings::Group &group : settings.groups) {
            // The login was the opening's: a 480 here is the server's own word, said once.
            const NntpReply reply = selectGroup(client, QByteArrayView(group.name));
            const QString name = fromAnsi(group.name);
            if (reply.code == NntpCode::GroupSelected) {
                // RFC 3977 6.1.1: "211 number low high group", the number an estimate.
                const QList<QByteArray> fields = reply.line.split(' ');
                // Example: "211 1234 1 5000 misc.test" gives fields[1] "1234" and "1234 articles".
                // Exactly "1" takes the singular, and a line without a second field shows "?".
                const QByteArray count = fields.size() > 1 ? fields[1] : QByteArray("?");
                step(QStringLiteral("news: group %1 found, %2 %3")
                         .arg(name, QString::fromLatin1(count),
                              count == "1" ? QStringLiteral("article") : QStringLiteral("articles")));
                continue;
            }
            // Any other reply fails the check but lets the loop go on to the next group, except
            // 480, which stops it after one line.
            passed = false;
            if (reply.code == NntpCode::LoginWanted) {
                step(readingRefusalLine(reply, client, server->host));
                break;
            }
            if (reply.code == NntpCode::NoSuchGroup)
                step(QStringLiteral("news: no such group %1: %2").arg(name, replyText(reply)));
            else if (reply.code == NntpCode::NotPermitted)
                // RFC 3977 3.2.1: 502 to one command, here no permission for this group.
                step(QStringLiteral("news: group %1 cannot be read: no permission for it: %2")
                         .arg(name, replyText(reply)));
            else
                step(QStringLiteral("news: group %1 cannot be read: %2").arg(name, replyText(reply)));
        }
        // Reached only when no NntpError was thrown. A failure mid-loop returns false, whatever
        // the earlier groups showed.
        client.quit();
    } catch (const NntpError &error) {
        step(QStringLiteral("news: the connection to %1 failed: %2").arg(where, QString::fromStdString(error.what())));
        return false;
    }
    return passed;
}

bool SettingsCheck::checkMail(const Settings &settings, const IniSettings::MailLogin &login)
{
    const std::optional<SmtpServerAddress> server = SmtpServerAddress::parse(settings.smtpServer);
    if (!server) {
        step(QStringLiteral("mail: \"%1\" is no mail server address (host, host:port, smtp://host or smtps://host)")
                 .arg(fromAnsi(settings.smtpServer)));
        return false;
    }
    const QString host = QString::fromLatin1(server->host);
    const QString where = QStringLiteral("%1:%2").arg(host).arg(server->port);
    const QString address = fromAnsi(settings.email);
    EngineLog log;
    ArticleMailer mailer(*server, settings.email, m_options.mailLimits(), m_options.caFile.toStdString(), login, log);
    mailer.setTrustedCertificate(m_trusted.trusted(host, server->port));
    // For each token attempt, the command's standard error is squeezed to one line by
    // simplified(), then a line follows if a token was obtained.
    mailer.setOnToken([&](const MailToken &token) {
        const QString source = QString::fromStdString(token.source);
        if (!token.errorOutput.empty())
            step(QStringLiteral("mail: %1 said: %2")
                     .arg(source, QString::fromStdString(token.errorOutput).simplified()));
        if (token.succeeded)
            step(QStringLiteral("mail: token from %1").arg(source));
    });
    // Set by the step callback while send runs, and read after it returns to pick the failure
    // line.
    bool recipientAccepted = false;
    bool loggedIn = false;
    std::string recipientRefusal; // the server's reply to RCPT TO, when it refused the address
    bool greeted = false;
    mailer.setOnStep([&](SendMailInfo info, const std::string &text) {
        const QString said = QString::fromLatin1(text).trimmed();
        switch (info) {
        case SendMailInfo::Server_Connected:
            step(QStringLiteral("mail: connected to %1").arg(where));
            break;
        case SendMailInfo::Reply_Received:
            // The first reply of the dialogue is taken as the greeting. Later replies are told
            // apart by the command they answer.
            if (!greeted) {
                greeted = true;
                step(QStringLiteral("mail: greeting: %1").arg(said));
            } else if (mailer.lastCommand().starts_with("MAIL FROM") && text.starts_with('2')) {
                step(QStringLiteral("mail: sender %1 accepted").arg(address));
            } else if (mailer.lastCommand().starts_with("RCPT TO")) {
                // The user's own address as the recipient, as every mail of the engine has it: a
                // server that will not relay without a login (Postfix's default) refuses it here,
                // not at MAIL FROM. Without the test mail the dialogue ends here, before DATA.
                recipientAccepted = text.starts_with('2');
                if (recipientAccepted)
                    step(QStringLiteral("mail: recipient %1 accepted").arg(address));
                else
                    recipientRefusal = text;
                // A refused recipient is cancelled even with --send-test-mail, so no DATA follows
                // a refusal.
                if (!recipientAccepted || !m_options.sendTestMail)
                    mailer.cancel();
            }
            break;
        case SendMailInfo::Tls_Started:
            step(QStringLiteral("mail: %1: %2")
                     .arg(server->security == SmtpSecurity::StartTls ? QStringLiteral("STARTTLS")
                                                                     : QStringLiteral("TLS"),
                          said));
            break;
        case SendMailInfo::Authenticated:
            loggedIn = true;
            step((mailer.tokenLogin() ? QStringLiteral("mail: logged in as %1 with an OAuth2 token")
                                      : QStringLiteral("mail: logged in as %1"))
                     .arg(said));
            break;
        case SendMailInfo::Mail_Accepted:
            step(QStringLiteral("mail: test mail accepted for %1").arg(address));
            break;
        default:
            break;
        }
    });
    // Built every time, but it goes past RCPT TO only with --send-test-mail, through the cancel
    // above.
    ArticleMail test;
    test.subject = "VORPA news filter: test mail";
    auto text = std::make_shared<PackedLines>();
    text->append("This mail was sent by vorpa-filter --check --send-test-mail:");
    text->append("the filter engine can mail you the articles it finds.");
    test.text = std::move(text);
    const ArticleMailer::Result result = mailer.send(test);
    // Without --send-test-mail the outcome is not looked at, and recipientAccepted alone decides.
    // With it, only an Accepted outcome passes.
    if (m_options.sendTestMail ? result.outcome == ArticleMailer::Outcome::Accepted : recipientAccepted)
        return true;
    const QString reply = QString::fromStdString(mailer.lastReply()).trimmed();
    const QString error = QString::fromStdString(result.reason);
    // A certificate not trusted has its line before the failure's.
    const std::optional<ServerCertificate> certificate = mailer.refusedCertificate();
    const bool certificateFailed = certificate.has_value();
    if (certificateFailed)
        step(QStringLiteral("mail: ") + certificate->line());
    // Each login fault ends the check with one line of its own. Every other failure falls through
    // to one line chosen below.
    switch (result.loginFault) {
    case ArticleMailer::LoginFault::None:
        break;
    case ArticleMailer::LoginFault::PasswordsRefused:
        step(
            QStringLiteral("mail: %1: %2").arg(QString::fromStdString(ArticleMailer::passwordsRefusedAdvice()), reply));
        return false;
    case ArticleMailer::LoginFault::TokenRefused:
        step(QStringLiteral("mail: the server refused the OAuth2 token from %1: %2")
                 .arg(QString::fromStdString(result.tokenSource), error));
        return false;
    case ArticleMailer::LoginFault::NoToken:
        step(QStringLiteral("mail: no OAuth2 token: %1").arg(error));
        return false;
    }
    // A refused recipient is explained by what came before it. After a login, the address itself
    // was refused. Without one, over SmtpSecurity::None, no login could be sent. Otherwise none
    // was stored.
    if (!recipientRefusal.empty()) {
        const QString refusal = QString::fromStdString(recipientRefusal).trimmed();
        if (loggedIn)
            step(QStringLiteral("mail: the server refused the recipient %1: %2").arg(address, refusal));
        else if (server->security == SmtpSecurity::None)
            step(QStringLiteral("mail: the server will not relay without a login, and a login goes only over "
                                "TLS (smtp:// or smtps://): %1")
                     .arg(refusal));
        else
            step(QStringLiteral("mail: the server will not relay without a login, and none is stored for %1: %2")
                     .arg(host, refusal));
    } else if (mailer.lastCommand().starts_with("AUTH") && reply.startsWith(QLatin1String("535")))
        step(QStringLiteral("mail: wrong user name or password: %1").arg(reply));
    else if (certificateFailed)
        step(QStringLiteral("mail: ") + error);
    else if (reply.startsWith(QLatin1String("530")))
        step(QStringLiteral("mail: the server asks for a login, and none is stored for %1: %2").arg(host, reply));
    else
        step(QStringLiteral("mail: failed: %1").arg(error.isEmpty() ? reply : error));
    // Every path reaching here has printed exactly one failure line, after the certificate line if
    // there was one.
    return false;
}
