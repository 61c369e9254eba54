/*
 * Opens a listening TCP socket on the loopback address with plain POSIX calls and reports the port
 * actually bound. Setup failures become exceptions naming the failing call, and the caller owns
 * the returned descriptor.
 */
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

LoopbackListener listenOnLoopback(std::uint16_t port, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // The result of setting SO_REUSEADDR is not checked.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The chain stops at the first failing call and keeps its name; getsockname writes the bound
    // address back, so a requested port 0 becomes the ephemeral port chosen.
    const char *failed = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0   ? "bind"
                         : ::listen(fd, backlog) != 0                                              ? "listen"
                         : ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 ? "getsockname"
                                                                                                   : nullptr;
    if (failed) {
        // errno is saved before close, which may change it.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error(std::string(failed) + ": " + std::strerror(error));
    }
    return {fd, ntohs(address.sin_port)};
}
