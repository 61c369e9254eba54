#include "setup/LogFile.h"

#include "config/AnsiText.h"
#include "platform/RegularFile.h"

#include <QFile>

#include <unistd.h>

QString LogFile::readText()
{
    const RegularFile log = openRegularFile(fileName);
    QFile file;
    if (!log || !file.open(log.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (log)
            ::close(log.fd);
        throw Error(std::string("Cannot open file ") + fileName);
    }
    // One byte more than fits tells a log that is too large without reading all of it.
    const QByteArray bytes = file.read(capacityBytes + 1);
    if (bytes.size() > capacityBytes)
        throw Error("Text exceeds memo capacity");
    QString text = fromAnsi(std::string_view(bytes.constData(), size_t(bytes.size())));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
