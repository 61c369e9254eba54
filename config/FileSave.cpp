#include "config/FileSave.h"

#include "config/Errors.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr size_t bufferSize = 16 * 1024;

[[noreturn]] void raiseErrno()
{
    throw IoError::fromErrno(errno);
}

// The file a save replaces: name itself, or what it links to.
std::string resolved(const std::string &name)
{
    char path[PATH_MAX];
    if (::realpath(name.c_str(), path))
        return path;
    return name;
}

std::string directoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Whether the file carries extended attributes (an access list, a security label) that a new
// file in its place would not have.
bool hasExtendedAttributes(const std::string &path)
{
    return ::listxattr(path.c_str(), nullptr, 0) > 0;
}

void writeAll(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            raiseErrno();
        bytes.remove_prefix(size_t(put));
        offset += put;
    }
}

// The whole content of an open file, or nothing when it cannot be read.
bool readAll(int fd, std::string &content)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return false;
    content.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::pread(fd, content.data() + done, content.size() - done, off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// Writes content over the file from its start and cuts the file to its length.
void rewrite(int fd, std::string_view content)
{
    writeAll(fd, content, 0);
    if (::ftruncate(fd, off_t(content.size())) != 0 || ::fsync(fd) != 0)
        raiseErrno();
}

} // namespace

std::string FileSave::newFilePrefix(const std::string &name)
{
    const size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return "." + base + ".vorpa-save-";
}

FileSave::FileSave(const std::string &name)
    : m_target(resolved(name))
{
    struct stat old{};
    if (::stat(m_target.c_str(), &old) != 0) {
        if (errno != ENOENT)
            raiseErrno();
        if (!openNewFile(nullptr))
            openInPlace(true);
        return;
    }
    // A read-only file stays unwritten even for a user whom the system would let write it.
    if (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0
        || ::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
        throw IoError(IoError::FileAccessDenied);
    if (old.st_nlink > 1 || hasExtendedAttributes(m_target) || !openNewFile(&old))
        openInPlace(false);
}

FileSave::~FileSave()
{
    closeFile();
    if (!m_newName.empty())
        ::unlink(m_newName.c_str());
}

bool FileSave::openNewFile(const struct stat *old)
{
    std::string name = directoryOf(m_target) + "/" + newFilePrefix(m_target) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_newName = std::move(name);

    const uid_t owner = old ? old->st_uid : ::geteuid();
    const gid_t group = old ? old->st_gid : ::getegid();
    const mode_t mode = old ? old->st_mode & 07777 : newFileMode();
    struct stat made{};
    // The mode after the owner: a change of owner may clear the set-id bits.
    const bool sameOwner = !old || ::fchown(fd, owner, group) == 0;
    const bool same = sameOwner && ::fchmod(fd, mode) == 0 && ::fstat(fd, &made) == 0
                      && (!old || (made.st_uid == owner && made.st_gid == group)) && (made.st_mode & 07777) == mode;
    if (!same) {
        closeFile();
        ::unlink(m_newName.c_str());
        m_newName.clear();
        return false;
    }
    m_way = Way::NewFileThenRename;
    return true;
}

void FileSave::openInPlace(bool create)
{
    // Read access too, if the user has it, so that the old content can be put back.
    const int flags = O_CLOEXEC | (create ? O_CREAT : 0);
    m_fd = ::open(m_target.c_str(), O_RDWR | flags, 0666);
    m_readable = m_fd >= 0;
    if (m_fd < 0 && errno == EACCES)
        m_fd = ::open(m_target.c_str(), O_WRONLY | flags, 0666);
    if (m_fd < 0)
        raiseErrno();
    m_way = Way::InPlace;
}

void FileSave::write(std::string_view bytes)
{
    m_buffer.append(bytes);
    if (m_way == Way::NewFileThenRename && m_buffer.size() >= bufferSize)
        flushToNewFile();
}

void FileSave::flushToNewFile()
{
    size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t put = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            raiseErrno();
        done += size_t(put);
    }
    m_buffer.clear();
}

void FileSave::commit()
{
    if (m_way == Way::NewFileThenRename)
        commitNewFile();
    else
        commitInPlace();
}

void FileSave::commitNewFile()
{
    flushToNewFile();
    if (::fsync(m_fd) != 0)
        raiseErrno();
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 || ::rename(m_newName.c_str(), m_target.c_str()) != 0)
        raiseErrno();
    m_newName.clear();
    // The rename itself reaches the disk with the directory.
    const int directory = ::open(directoryOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

void FileSave::commitInPlace()
{
    std::string old;
    const bool restorable = m_readable && readAll(m_fd, old);
    // Room first, where the file system can promise it: a full disk then stops the save before
    // anything is overwritten.
    if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, off_t(m_buffer.size())) != 0
        && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        raiseErrno();
    try {
        rewrite(m_fd, m_buffer);
    } catch (const IoError &) {
        // The old content fits where it stood: it needs no room that it did not have.
        if (restorable) {
            try {
                rewrite(m_fd, old);
            } catch (const IoError &) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        raiseErrno();
}

void FileSave::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
