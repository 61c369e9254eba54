/*
 * Writes a distrusted TLS certificate as the one line the engine prints, reads that line back, and
 * words its failure for the user. line() and fromLine() share reasonTable and the day format, so a
 * certificate read back from its own line keeps its host, port, names, fingerprint and reasons,
 * with its times cut to the start of their UTC day and any quote in its names turned into an
 * apostrophe. trustable() and failure() both judge by the reasons bitmask alone.
 */
#include "enginefiles/ServerCertificate.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

namespace {

// clang-format off
struct ReasonWord {
    ServerCertificate::Reason reason;
    const char *word;
};
// The order here is the order of the words in reasonWords(), and the words are what fromLine()
// matches.
constexpr ReasonWord reasonTable[] = {
    {ServerCertificate::SelfSigned, "self-signed"},
    {ServerCertificate::UnknownIssuer, "unknown issuer"},
    {ServerCertificate::Expired, "expired"},
    {ServerCertificate::NotYetValid, "not yet valid"},
    {ServerCertificate::OtherName, "for another name"},
    {ServerCertificate::OtherFault, "faulty"},
};
// clang-format on

constexpr int trustableReasons = ServerCertificate::SelfSigned | ServerCertificate::UnknownIssuer;

// A name inside the line's quotes: a quote in it would end them.
QString quotable(QString name)
{
    // line() puts the names between double quotes, and fromLine() reads a name only up to the next
    // quote.
    return name.replace(QLatin1Char('"'), QLatin1Char('\''));
}

QString day(const QDateTime &time)
{
    // Only the UTC date part of the ISO text is kept: "2027-01-01T00:00:00Z" gives "2027-01-01".
    return time.toUTC().toString(Qt::ISODate).left(10);
}

} // namespace

bool ServerCertificate::trustable() const
{
    // Reasons 0x3 (self-signed and unknown issuer) are trustable; 0x6 is not, for Expired lies
    // outside the mask. No reasons, or a digest that is not 32 bytes, is never trustable.
    return reasons != 0 && (reasons & ~trustableReasons) == 0 && sha256.size() == 32;
}

QString ServerCertificate::fingerprint() const
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

QString ServerCertificate::reasonWords() const
{
    QStringList words;
    for (const ReasonWord &word : reasonTable) {
        if (reasons & word.reason)
            words += QString::fromLatin1(word.word);
    }
    return words.join(QStringLiteral(", "));
}

QString ServerCertificate::line() const
{
    // The reason words come last, so that fromLine()'s final (.+)$ can take the rest of the line
    // even when it holds commas.
    return QStringLiteral("certificate of %1:%2: for \"%3\", issued by \"%4\", valid from %5 until %6, SHA-256 %7, "
                          "not trusted: %8")
        .arg(host)
        .arg(port)
        .arg(quotable(subject), quotable(issuer), day(validFrom), day(validUntil), fingerprint(), reasonWords());
}

QString ServerCertificate::failure() const
{
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    // Only the first reason that holds is told, in this order: the name, the dates, other faults,
    // then self-signed before unknown issuer. A certificate that is self-signed and expired is
    // therefore told as expired.
    if (reasons & OtherName)
        return QStringLiteral("the certificate of %1 is for \"%2\", not for %3: write the name the certificate is "
                              "for as the server, or ask the server's administrator for a certificate for %3")
            .arg(where, subject, host);
    if (reasons & Expired)
        return QStringLiteral("the certificate of %1 expired on %2: the server's administrator must renew it")
            .arg(where, day(validUntil));
    if (reasons & NotYetValid)
        return QStringLiteral("the certificate of %1 is valid only from %2: check this computer's clock")
            .arg(where, day(validFrom));
    if (reasons & OtherFault)
        return QStringLiteral("the certificate of %1 cannot be trusted: %2").arg(where, reasonWords());
    if (reasons & SelfSigned)
        return QStringLiteral("the certificate of %1 is self-signed, which no authority vouches for: compare its "
                              "fingerprint with the one the server's administrator gives, then trust it")
            .arg(where);
    // This message is reached for UnknownIssuer alone, and also when reasons is 0.
    return QStringLiteral("the certificate of %1 was issued by \"%2\", which this computer does not know: trust "
                          "the certificate, or install that authority (SSL_CERT_FILE, or --ca-file)")
        .arg(where, issuer);
}

std::optional<ServerCertificate> ServerCertificate::fromLine(const QString &line)
{
    // The greedy (.+) makes the port what follows the last colon that has digits and ": for" after
    // it, so a host holding colons stays whole. The fingerprint must be exactly 32 upper-case hex
    // pairs, as fingerprint() writes them.
    static const QRegularExpression pattern(QStringLiteral(
        "certificate of (.+):(\\d+): for \"([^\"]*)\", issued by \"([^\"]*)\", valid from "
        "(\\d{4}-\\d\\d-\\d\\d) until (\\d{4}-\\d\\d-\\d\\d), SHA-256 ((?:[0-9A-F]{2}:){31}[0-9A-F]{2}), "
        "not trusted: (.+)$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    ServerCertificate certificate;
    certificate.host = match.captured(1);
    certificate.port = match.captured(2).toInt();
    certificate.subject = match.captured(3);
    certificate.issuer = match.captured(4);
    certificate.validFrom = QDate::fromString(match.captured(5), Qt::ISODate).startOfDay(QTimeZone::utc());
    certificate.validUntil = QDate::fromString(match.captured(6), Qt::ISODate).startOfDay(QTimeZone::utc());
    certificate.sha256 = QByteArray::fromHex(match.captured(7).toLatin1());
    // A word that no table entry names sets OtherFault, so trustable() then refuses the
    // certificate.
    for (const QString &word : match.captured(8).split(QStringLiteral(", "))) {
        bool known = false;
        for (const ReasonWord &reason : reasonTable) {
            if (word == QLatin1String(reason.word)) {
                certificate.reasons |= reason.reason;
                known = true;
            }
        }
        if (!known)
            certificate.reasons |= OtherFault;
    }
    return certificate;
}

QString noTlsOnPortFailure(const QString &host, int port)
{
    return QStringLiteral("the server at %1:%2 does not speak TLS on this port: choose None, or the TLS port (563 "
                          "for news, 465 for mail)")
        .arg(host)
        .arg(port);
}
