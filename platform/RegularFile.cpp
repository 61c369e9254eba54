#include "platform/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFile openRegularFile(const char *path)
{
    RegularFile file;
    // O_NONBLOCK makes open() return at once for a FIFO; a regular file ignores it.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file.openError = errno;
        return file;
    }
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return file;
    }
    file.fd = fd;
    file.size = std::uint64_t(status.st_size);
    return file;
}
