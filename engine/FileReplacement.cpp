/*
 * Writes files so that they are never left half written. replaceFile writes into a temporary file
 * beside the target, gives it the old file's mode, then fsyncs it, closes it, renames it over the
 * target and fsyncs the directory. writeAll is its write loop, and checkNewFile tests only the
 * first step.
 */
#include "engine/FileReplacement.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString failure(const QString &what, int error)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// The mode a new file gets from the process's umask, as open(2) would give it.
mode_t newFileMode()
{
    // The umask can only be read by setting it, so it is put back at once. With a umask of 022
    // this gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, so the loop cannot spin.
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

std::optional<QString> replaceFile(const QString &path, QByteArrayView bytes)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".new-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(QStringLiteral("cannot create a new file beside %1").arg(path), errno);
    struct stat old{};
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : newFileMode();
    int error = 0;
    QString what;
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes)) {
        // errno is saved here, before close() can overwrite it.
        error = errno;
        what = QStringLiteral("cannot write %1").arg(path);
    } else if (::fsync(fd) != 0) {
        error = errno;
        what = QStringLiteral("cannot write %1 to the disk").arg(path);
    }
    // A close error is kept only when nothing failed before, so the first cause is the one
    // reported.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
        what = QStringLiteral("cannot write %1 to the disk").arg(path);
    }
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
        what = QStringLiteral("cannot put the new %1 in place").arg(path);
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        return failure(what, error);
    }
    // The rename is durable once the directory is.
    const QByteArray directory = QFile::encodeName(QFileInfo(path).absolutePath());
    const int directoryFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be synced is not reported, because the new file is already in place.
    if (directoryFd >= 0) {
        ::fsync(directoryFd);
        ::close(directoryFd);
    }
    return std::nullopt;
}

std::optional<QString> checkNewFile(const QString &path)
{
    QByteArray temporary = QFile::encodeName(path) + ".new-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(QStringLiteral("cannot create a file beside %1").arg(path), errno);
    ::close(fd);
    ::unlink(temporary.constData());
    return std::nullopt;
}
