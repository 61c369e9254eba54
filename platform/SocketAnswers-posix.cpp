/*
 * Tells whether something listens on a Unix socket or a TCP port by connecting and closing again
 * at once. Both functions build their addresses and hand them to connects(), which uses a
 * non-blocking socket so that poll() bounds the wait.
 */
#include "platform/SocketAnswers.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// A non-blocking connect, waited for at most timeoutMs.
bool connects(const sockaddr *address, socklen_t length, int family, int timeoutMs)
{
    const Descriptor socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.fd() < 0)
        return false;
    if (::connect(socket.fd(), address, length) == 0)
        return true;
    // EINPROGRESS is the usual answer for TCP; a Unix socket whose listener's queue is full
    // answers EAGAIN. Both are waited for.
    if (errno != EINPROGRESS && errno != EAGAIN)
        return false;
    pollfd wait{socket.fd(), POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&wait, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // 0 means the wait ran out and below 0 a poll failure; being writable only means the attempt
    // ended, so SO_ERROR tells whether it succeeded.
    if (ready <= 0)
        return false;
    int error = 0;
    socklen_t errorLength = sizeof error;
    return ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error == 0;
}

} // namespace

bool unixSocketAnswers(const QString &name, SocketNamespace space)
{
    // A listener whose queue is full answers later: a second is plenty for a display server.
    constexpr int queueWaitMs = 1000;
    const QByteArray path = name.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = space == SocketNamespace::Abstract ? 1 : 0; // the zero byte that marks a name
    if (path.isEmpty() || offset + std::size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), std::size_t(path.size()));
    // A path name counts its terminating zero; an abstract name counts only its leading zero and
    // its bytes. So "/tmp/x" takes offsetof(sun_path) + 7, and abstract "x" takes
    // offsetof(sun_path) + 2.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + std::size_t(path.size())
                                  + (space == SocketNamespace::Path ? 1 : 0));
    return connects(reinterpret_cast<const sockaddr *>(&address), length, AF_UNIX, queueWaitMs);
}

bool tcpPortAnswers(const QString &host, quint16 port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toLocal8Bit().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool answers = false;
    // A host may resolve to several addresses, such as IPv6 and IPv4; each is tried in turn with
    // its own timeout until one answers.
    for (const addrinfo *address = found; address != nullptr && !answers; address = address->ai_next)
        answers = connects(address->ai_addr, address->ai_addrlen, address->ai_family, timeoutMs);
    ::freeaddrinfo(found);
    return answers;
}
