#include "durable/DurableFile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr size_t bufferSize = 16 * 1024;
// What mkstemp puts in place of "XXXXXX".
constexpr size_t randomLength = 6;
// Links followed before the name is taken as a loop, as the kernel's own limit for a path.
constexpr int largestLinkChain = 40;

std::string directoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a replacement writes: name itself, or what its chain of links ends at, which need
// not exist yet. A loop ends at a link, which the system then refuses to follow (ELOOP).
std::string followLinks(const std::string &name)
{
    std::string current = name;
    for (int hop = 0; hop < largestLinkChain; ++hop) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length < 0 || size_t(length) == sizeof target)
            return current;
        std::string next(target, size_t(length));
        if (!next.starts_with('/'))
            next.insert(0, directoryOf(current) + "/");
        current = std::move(next);
    }
    return current;
}

// The mode a new file gets from the process's umask, as open(2) would give it.
mode_t umaskMode()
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

// Writes content over the file from its start and cuts the file to its length; false (errno
// says why) when it failed.
bool rewrite(int fd, std::string_view content)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, QByteArrayView(content.data(), qsizetype(content.size())))
           && ::ftruncate(fd, off_t(content.size())) == 0 && ::fsync(fd) == 0;
}

// Empties a buffer that may have held a secret (a password for ~/.netrc), overwriting it first.
void wipe(std::string &buffer)
{
    ::explicit_bzero(buffer.data(), buffer.size());
    buffer.clear();
}

} // namespace

bool writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

std::string DurableFile::newFilePrefix(const std::string &name)
{
    const size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return "." + base + ".vorpa-save-";
}

DurableFile::DurableFile(std::string name)
    : DurableFile(std::move(name), Options())
{
}

DurableFile::DurableFile(std::string name, Options options)
    : m_name(std::move(name))
    , m_target(followLinks(m_name))
    , m_options(options)
{
    open();
}

DurableFile::~DurableFile()
{
    wipe(m_buffer);
    closeFile();
    if (!m_newName.empty())
        ::unlink(m_newName.c_str());
}

void DurableFile::open()
{
    const bool inPlaceAllowed = m_options.inPlace == InPlace::WhenNoNewFile;
    struct stat old{};
    if (::stat(m_target.c_str(), &old) != 0) {
        if (errno != ENOENT) {
            fail(Failure::Write, errno);
            return;
        }
        removeStaleNewFiles();
        if (!openNewFile(nullptr) && (!inPlaceAllowed || !openInPlace(true)) && m_failure == Failure::None)
            fail(Failure::Create, errno);
        return;
    }
    if (!S_ISREG(old.st_mode)) {
        fail(Failure::NotRegularFile, 0);
        return;
    }
    // A read-only file stays unwritten even for a user whom the system would let write it. Where
    // the file may be written in place, that needs this user's permission to write it too.
    if ((old.st_mode & 0222) == 0) {
        fail(Failure::ReadOnly, 0);
        return;
    }
    if (inPlaceAllowed && ::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0) {
        fail(Failure::ReadOnly, errno);
        return;
    }
    removeStaleNewFiles();
    const bool keepsLinksAndAttributes = old.st_nlink == 1 && !hasExtendedAttributes(m_target);
    if (inPlaceAllowed && (!keepsLinksAndAttributes || !openNewFile(&old))) {
        openInPlace(false);
        return;
    }
    if (!inPlaceAllowed && !openNewFile(&old) && m_failure == Failure::None)
        fail(Failure::Create, errno);
}

bool DurableFile::openNewFile(const struct stat *old)
{
    std::string name = directoryOf(m_target) + "/" + newFilePrefix(m_target) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_newName = std::move(name);
    // Held while this object lives: the mark of a save in progress (see the header). A file
    // system without locks leaves the age alone to tell.
    ::flock(fd, LOCK_EX | LOCK_NB);

    const uid_t owner = old ? old->st_uid : ::geteuid();
    const gid_t group = old ? old->st_gid : ::getegid();
    const mode_t mode = (old ? old->st_mode & 07777 : m_options.newFileMode.value_or(umaskMode()))
                        & ~m_options.withheldMode;
    // The mode after the owner: a change of owner may clear the set-id bits.
    const bool sameOwner = !old || ::fchown(fd, owner, group) == 0;
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        closeFile();
        ::unlink(m_newName.c_str());
        m_newName.clear();
        if (m_options.inPlace == InPlace::Never)
            fail(Failure::Write, error);
        return false;
    }
    if (m_options.inPlace == InPlace::Never)
        return true; // the owner and group as far as the system lets this process give them
    struct stat made{};
    const bool same = sameOwner && ::fstat(fd, &made) == 0 && (!old || (made.st_uid == owner && made.st_gid == group))
                      && (made.st_mode & 07777) == mode;
    if (!same) {
        closeFile();
        ::unlink(m_newName.c_str());
        m_newName.clear();
        return false;
    }
    m_way = Way::NewFileThenRename;
    return true;
}

bool DurableFile::openInPlace(bool create)
{
    // Read access too, if the user has it, so that the old content can be put back.
    const int flags = O_CLOEXEC | (create ? O_CREAT : 0);
    const mode_t mode = m_options.newFileMode.value_or(0666) & ~m_options.withheldMode;
    m_fd = ::open(m_target.c_str(), O_RDWR | flags, mode);
    m_readable = m_fd >= 0;
    if (m_fd < 0 && errno == EACCES)
        m_fd = ::open(m_target.c_str(), O_WRONLY | flags, mode);
    if (m_fd < 0)
        return fail(create ? Failure::Create : Failure::Write, errno);
    m_way = Way::InPlace;
    return true;
}

bool DurableFile::write(std::string_view bytes)
{
    if (m_failure != Failure::None)
        return false;
    if (m_way == Way::InPlace || m_buffer.size() + bytes.size() < bufferSize) {
        m_buffer.append(bytes);
        return true;
    }
    // A large content goes to the file as it is, without a copy.
    return flushToNewFile()
           && (writeAll(m_fd, QByteArrayView(bytes.data(), qsizetype(bytes.size()))) || fail(Failure::Write, errno));
}

bool DurableFile::flushToNewFile()
{
    const bool written = writeAll(m_fd, QByteArrayView(m_buffer.data(), qsizetype(m_buffer.size())));
    const int error = errno;
    wipe(m_buffer);
    return written || fail(Failure::Write, error);
}

bool DurableFile::commit()
{
    if (m_failure != Failure::None)
        return false;
    return m_way == Way::NewFileThenRename ? commitNewFile() : commitInPlace();
}

bool DurableFile::commitNewFile()
{
    if (!flushToNewFile())
        return false;
    if (::fsync(m_fd) != 0)
        return fail(Failure::Sync, errno);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return fail(Failure::Sync, errno);
    if (::rename(m_newName.c_str(), m_target.c_str()) != 0)
        return fail(Failure::Rename, errno);
    m_newName.clear();
    // The rename itself reaches the disk with the directory.
    const int directory = ::open(directoryOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

bool DurableFile::commitInPlace()
{
    std::string old;
    const bool restorable = m_readable && readAll(m_fd, old);
    // Room first, where the file system can promise it: a full disk then stops the replacement
    // before anything is overwritten.
    if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, off_t(m_buffer.size())) != 0
        && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        return fail(Failure::Write, errno);
    if (!rewrite(m_fd, m_buffer)) {
        const int error = errno;
        // The old content fits where it stood: it needs no room that it did not have. The first
        // failure is the one to report.
        if (restorable)
            rewrite(m_fd, old);
        return fail(Failure::Write, error);
    }
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return fail(Failure::Sync, errno);
    return true;
}

void DurableFile::removeStaleNewFiles() const
{
    const std::string directory = directoryOf(m_target);
    const std::string prefix = newFilePrefix(m_target);
    DIR *entries = ::opendir(directory.c_str());
    if (!entries)
        return;
    const time_t staleBefore = ::time(nullptr) - staleAgeSeconds;
    while (const dirent *entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + randomLength || !name.starts_with(prefix))
            continue;
        const std::string path = directory + "/" + std::string(name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened{};
        struct stat named{};
        // The name is checked to be the file locked: it is removed only as the one found stale.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_mtime < staleBefore
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0
            && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(entries);
}

bool DurableFile::fail(Failure failure, int errorNumber)
{
    if (m_failure == Failure::None) {
        m_failure = failure;
        m_errorNumber = errorNumber;
    }
    closeFile();
    if (!m_newName.empty()) {
        ::unlink(m_newName.c_str());
        m_newName.clear();
    }
    return false;
}

QString DurableFile::failureText() const
{
    const QString name = QFile::decodeName(m_name.c_str());
    const QString reason = QString::fromLocal8Bit(std::strerror(m_errorNumber));
    switch (m_failure) {
    case Failure::None:
        return {};
    case Failure::NotRegularFile:
        return QStringLiteral("cannot write %1: it is not a regular file").arg(name);
    case Failure::ReadOnly:
        return QStringLiteral("cannot write %1: %2")
            .arg(name, m_errorNumber == 0 ? QStringLiteral("it is read-only") : reason);
    case Failure::Create:
        return QStringLiteral("cannot create a new file beside %1: %2").arg(name, reason);
    case Failure::Write:
        return QStringLiteral("cannot write %1: %2").arg(name, reason);
    case Failure::Sync:
        return QStringLiteral("cannot write %1 to the disk: %2").arg(name, reason);
    case Failure::Rename:
        return QStringLiteral("cannot put the new %1 in place: %2").arg(name, reason);
    }
    return {};
}

void DurableFile::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<QString> replaceFile(const QString &path, QByteArrayView bytes, DurableFile::Options options)
{
    DurableFile file(QFile::encodeName(path).toStdString(), options);
    if (file.write(std::string_view(bytes.data(), size_t(bytes.size()))) && file.commit())
        return std::nullopt;
    return file.failureText();
}

std::optional<QString> checkNewFile(const QString &path)
{
    const std::string name = QFile::encodeName(path).toStdString();
    std::string made = directoryOf(name) + "/" + DurableFile::newFilePrefix(name) + "XXXXXX";
    const int fd = ::mkostemp(made.data(), O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot create a file beside %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    ::unlink(made.c_str());
    return std::nullopt;
}
