#include "setup/LogFile.h"

#include "config/AnsiText.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString LogFile::readText()
{
    // Opened without waiting, so that a FIFO in the log's place does not hold the window up;
    // only a regular file is read.
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    QFile file;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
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
