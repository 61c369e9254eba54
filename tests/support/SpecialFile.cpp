/*
 * Creates and checks the non-regular files a test puts where a program expects a regular one.
 * makeSpecialFile turns a system failure into std::runtime_error carrying the path and the
 * strerror text, except a device node refused with EPERM, which returns false. isSpecialFile uses
 * lstat, so a symbolic link is never reported as its target's kind.
 */
#include "tests/support/SpecialFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::filesystem::path &path)
{
    throw std::runtime_error("cannot make " + path.string() + ": " + std::strerror(errno));
}

void makeSocket(const std::filesystem::path &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly its size is refused, and the
    // strcpy below stays inside the array.
    if (path.native().size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path.string());
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        fail(path);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(fd); // the name stays in the file system, with nothing behind it
    if (bound != 0)
        fail(path);
}

} // namespace

bool makeSpecialFile(const std::filesystem::path &path, SpecialFile kind)
{
    switch (kind) {
    case SpecialFile::Directory:
        // Throws std::filesystem::filesystem_error on failure; a directory that already exists is
        // not an error.
        std::filesystem::create_directory(path);
        return true;
    case SpecialFile::Fifo:
        if (::mkfifo(path.c_str(), 0666) != 0)
            fail(path);
        return true;
    case SpecialFile::Socket:
        makeSocket(path);
        return true;
    case SpecialFile::Device:
        // The numbers of /dev/null: writing to it loses nothing of the machine's.
        if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
            return true;
        // EPERM means the process lacks the privilege to make device nodes, which the caller can
        // treat as a reason to skip.
        if (errno == EPERM)
            return false;
        fail(path);
    }
    return false;
}

bool isSpecialFile(const std::filesystem::path &path, SpecialFile kind)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    switch (kind) {
    case SpecialFile::Directory:
        return S_ISDIR(st.st_mode);
    case SpecialFile::Fifo:
        return S_ISFIFO(st.st_mode);
    case SpecialFile::Socket:
        return S_ISSOCK(st.st_mode);
    case SpecialFile::Device:
        return S_ISCHR(st.st_mode);
    }
    return false;
}
