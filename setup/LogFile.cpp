#include "setup/LogFile.h"

#include "config/AnsiText.h"
#include "platform/RegularFile.h"

#include <QFile>

#include <unistd.h>

namespace {

// Opens the log into file; a FIFO or a directory in its place is refused, without waiting.
void openLog(QFile &file)
{
    const RegularFile log = openRegularFile(LogFile::fileName);
    if (!log || !file.open(log.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (log)
            ::close(log.fd);
        throw LogFile::Error(std::string("Cannot open file ") + LogFile::fileName);
    }
}

QString decoded(const QByteArray &bytes)
{
    QString text = fromAnsi(std::string_view(bytes.constData(), size_t(bytes.size())));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

QString LogFile::readText(qint64 *end)
{
    QFile file;
    openLog(file);
    // One byte more than fits tells a log that is too large without reading all of it.
    const QByteArray bytes = file.read(capacityBytes + 1);
    if (bytes.size() > capacityBytes)
        throw Error("Text exceeds memo capacity");
    if (end)
        *end = bytes.size();
    return decoded(bytes);
}

LogFile::Appended LogFile::readAppended(qint64 offset)
{
    QFile file;
    openLog(file);
    Appended appended;
    if (file.size() < offset) {
        appended.restarted = true;
        offset = 0;
    }
    // The byte before the offset tells whether a line feed at the offset ends a line already
    // read (the second half of a CR LF) or an empty line.
    const qint64 from = offset > 0 ? offset - 1 : 0;
    if (!file.seek(from))
        throw Error(std::string("Cannot read file ") + fileName);
    QByteArray bytes = file.read(capacityBytes);
    qsizetype skipped = offset - from;
    if (skipped == 1 && bytes.startsWith("\r\n"))
        skipped = 2;
    bytes.remove(0, std::min(skipped, bytes.size()));
    // Whole lines only: up to the last line feed, or the last CR that a line feed cannot still
    // follow (a CR at the very end may be the first half of a CR LF).
    const qsizetype lastFeed = bytes.lastIndexOf('\n');
    const qsizetype lastReturn = bytes.endsWith('\r') ? bytes.lastIndexOf('\r', bytes.size() - 2)
                                                      : bytes.lastIndexOf('\r');
    const qsizetype wholeBytes = std::max(lastFeed, lastReturn) + 1;
    bytes.truncate(wholeBytes);
    appended.end = from + skipped + wholeBytes;
    appended.text = decoded(bytes);
    return appended;
}
