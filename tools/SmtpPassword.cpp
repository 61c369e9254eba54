#include "tools/SmtpPassword.h"

#include "keyring/Keyring.h"
#include "keyring/ServerLogin.h"
#include "mail/SecretText.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A password file holds one line; a file without a line end this early (/dev/zero) is no
// password file.
constexpr std::size_t largestPasswordBytes = 4096;

// Whether group or others may read the open file, as ssh asks of a key.
bool readableByOthers(int fd)
{
    struct stat status{};
    return ::fstat(fd, &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// Waits until the file has something to read, or says that it ended; false when `wait` passed
// first (a named pipe that nothing writes to).
bool awaitPasswordBytes(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, POLLIN, 0};
        const int got = ::poll(&ready, 1, int(left.count()));
        if (got > 0)
            return true;
        if (got < 0 && errno != EINTR)
            return true; // the read that follows names the fault
    }
}

// The first line of the file, read into one buffer that is overwritten afterwards, so that no
// copy of the password is left behind. The file is opened without waiting for a writer, and
// its bytes are waited for at most passwordFileWait: a named pipe that nothing writes to is
// refused, not waited on for ever, while a pipe that delivers (a shell's <(...)) serves.
SmtpPassword readPasswordFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw std::invalid_argument("cannot read the password file " + path);
    const auto deadline = std::chrono::steady_clock::now() + passwordFileWait;
    std::array<char, largestPasswordBytes + 1> buffer{};
    std::size_t length = 0;
    bool failed = false;
    bool delivered = true;
    while (length < buffer.size() && std::memchr(buffer.data(), '\n', length) == nullptr) {
        if (!awaitPasswordBytes(fd, deadline)) {
            delivered = false;
            break;
        }
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        failed = got < 0;
        if (got <= 0)
            break;
        length += std::size_t(got);
    }
    SmtpPassword found;
    if (!failed && readableByOthers(fd))
        found.warning = "the password file " + path + " can be read by group or others; chmod 600 " + path;
    ::close(fd);
    const char *end = static_cast<const char *>(std::memchr(buffer.data(), '\n', length));
    if (!failed && delivered && (end != nullptr || length <= largestPasswordBytes)) {
        std::size_t lineLength = end ? std::size_t(end - buffer.data()) : length;
        if (lineLength > 0 && buffer[lineLength - 1] == '\r')
            --lineLength;
        found.password.assign(buffer.data(), lineLength);
    }
    ::explicit_bzero(buffer.data(), buffer.size());
    if (failed)
        throw std::invalid_argument("cannot read the password file " + path);
    if (!delivered)
        throw std::invalid_argument("the password file " + path + " gave no password within "
                                    + std::to_string(passwordFileWait.count()) + " s: nothing writes to it");
    if (end == nullptr && length > largestPasswordBytes)
        throw std::invalid_argument("the password file " + path + " holds no line end in its first "
                                    + std::to_string(largestPasswordBytes) + " bytes");
    if (found.password.empty())
        throw std::invalid_argument("the password file " + path + " holds no password: its first line is empty");
    return found;
}

// The variable's value, overwritten where the environment holds it and removed from it.
std::string takePasswordVariable()
{
    char *value = std::getenv(smtpPasswordVariable);
    if (!value || !*value)
        return {};
    std::string password = value;
    ::explicit_bzero(value, std::strlen(value));
    ::unsetenv(smtpPasswordVariable);
    return password;
}

} // namespace

SmtpPassword findSmtpPassword(const std::string &user, const std::string &host,
                              const std::optional<std::string> &passwordFile)
{
    if (passwordFile)
        return readPasswordFile(*passwordFile);
    if (std::string password = takePasswordVariable(); !password.empty())
        return {std::move(password), {}};
    std::optional<NetrcLogin> login = findServerLogin(LoginService::Mail, QString::fromLatin1(host),
                                                      unattendedKeyringWait, QString::fromStdString(user));
    if (login) {
        // One conversion into the tool's own text, and both buffers overwritten after it.
        QByteArray utf8 = login->password.toUtf8();
        wipeSecret(login->password);
        SmtpPassword found;
        found.password.assign(utf8.constData(), std::size_t(utf8.size()));
        wipeSecret(utf8);
        if (login->readableByOthers)
            found.warning = netrcReadableWarning().toStdString();
        return found;
    }
    throw std::invalid_argument("no password for --user " + user + ": give --password-file FILE, set "
                                + smtpPasswordVariable + ", or put \"machine " + host + " login " + user
                                + " password ...\" into ~/.netrc");
}
