/*
 * Keeps trusted certificates as a list of "host:port" keys, each with a 32-byte digest. load()
 * reads the file leniently, trust() replaces a server's entry, and save() rewrites the file whole
 * through replaceFile. trustForItsServer() runs load, trust and save in that order for one
 * certificate.
 */
#include "enginefiles/TrustedCertificates.h"

#include "durable/DurableFile.h"
#include "enginefiles/ServerCertificate.h"

#include <QDir>
#include <QFile>

namespace {

constexpr QByteArrayView formatLine = "vorpa-trust 1";
constexpr qsizetype sha256Bytes = 32;
// A file of trust is a few lines; anything far larger is not one.
constexpr qint64 largestFileBytes = 1024 * 1024;

} // namespace

QString TrustedCertificates::serverKey(const QString &host, int port)
{
    // "News.Example.net" on port 563 gives "news.example.net:563", so the letter case of a host
    // never splits its entries.
    return QStringLiteral("%1:%2").arg(host.toLower()).arg(port);
}

TrustedCertificates TrustedCertificates::load(const QString &folder)
{
    TrustedCertificates trusted;
    QFile file(QDir(folder).filePath(QString::fromLatin1(fileName)));
    // A missing or unreadable file, or one over 1 MiB, gives an empty set rather than an error.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFileBytes)
        return trusted;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != formatLine)
        return trusted;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // trimmed() drops a CR and the blanks around the line. Blank lines, and any line without
        // exactly two blank-separated fields, are skipped.
        const QList<QByteArray> fields = lines[i].trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        // fromHex skips the colons; a digest of any other length than 32 bytes is dropped.
        const QByteArray sha256 = QByteArray::fromHex(fields[1]);
        if (sha256.size() == sha256Bytes)
            trusted.m_entries.push_back({QString::fromUtf8(fields[0]).toLower(), sha256});
    }
    return trusted;
}

QByteArray TrustedCertificates::trusted(const QString &host, int port) const
{
    const QString key = serverKey(host, port);
    for (const Entry &entry : m_entries) {
        if (entry.server == key)
            return entry.sha256;
    }
    return {};
}

void TrustedCertificates::trust(const QString &host, int port, const QByteArray &sha256)
{
    const QString key = serverKey(host, port);
    // Every entry for the key goes, including duplicates read from the file, so the server is left
    // with just the one appended.
    m_entries.removeIf([&](const Entry &entry) { return entry.server == key; });
    m_entries.push_back({key, sha256});
}

std::optional<QString> TrustedCertificates::save(const QString &folder) const
{
    QByteArray bytes = formatLine.toByteArray() + '\n';
    for (const Entry &entry : m_entries)
        bytes += entry.server.toUtf8() + ' ' + entry.sha256.toHex(':').toUpper() + '\n';
    const QString path = QDir(folder).filePath(QString::fromLatin1(fileName));
    return replaceFile(path, bytes);
}

std::optional<QString> trustForItsServer(const ServerCertificate &certificate, const QString &folder)
{
    // The file is not touched for a certificate that is not trustable; the returned failure gives
    // the reason in words.
    if (!certificate.trustable())
        return certificate.failure();
    // Loading first keeps the certificates trusted before; an unreadable file loads as empty, so
    // the save then leaves only this one.
    TrustedCertificates trusted = TrustedCertificates::load(folder);
    trusted.trust(certificate.host, certificate.port, certificate.sha256);
    return trusted.save(folder);
}
