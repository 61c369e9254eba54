// Entry points 1 to 23: the Berkeley socket calls.

#include "platform/wsock32/EntryPoints.h"

#include "platform/wsock32/AsyncSelection.h"
#include "platform/wsock32/BlockingCall.h"
#include "platform/wsock32/CallSupport.h"
#include "platform/wsock32/ErrorNumbers.h"
#include "platform/wsock32/Socket.h"
#include "platform/wsock32/WinsockLibrary.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

using namespace CallSupport;

namespace {

// Waits, for a socket in blocking mode, until its descriptor is ready; 0 or an error number.
int waitUntilReady(const Socket &socket, short events)
{
    std::vector<pollfd> descriptor{{socket.descriptor(), events, 0}};
    // A timeout of -1 waits without limit. wait reports an error as a negative number, so -ready
    // turns it back into the positive error that is returned.
    const int ready = BlockingCall::wait(descriptor, -1);
    return ready < 0 ? -ready : 0;
}

// The POSIX flags of a send or receive; nullopt for flags Windows Sockets does not know.
std::optional<int> posixFlags(int flags)
{
    // Any bit outside out-of-band, peek and don't-route makes the flags unknown, and the caller
    // then refuses with WSAEINVAL.
    if (flags & ~(winsock::number::msgOob | winsock::number::msgPeek | winsock::number::msgDontRoute))
        return std::nullopt;
    // For example, msgOob|msgPeek gives MSG_OOB|MSG_PEEK; flags of 0 give 0.
    return ((flags & winsock::number::msgOob) ? MSG_OOB : 0) | ((flags & winsock::number::msgPeek) ? MSG_PEEK : 0)
           | ((flags & winsock::number::msgDontRoute) ? MSG_DONTROUTE : 0);
}

// Why a send or receive cannot start: unknown flags, a bad buffer, or a connection that broke;
// 0 when it can, with the flags as POSIX has them in *posix.
int transferRefusal(const Socket &socket, const void *buf, int len, int flags, int *posix)
{
    const std::optional<int> known = posixFlags(flags);
    if (!known)
        return winsock::WSAEINVAL;
    // A negative length is refused together with a null buffer as a bad buffer; a length of 0 with
    // a valid buffer goes on to the call.
    if (!buf || len < 0)
        return winsock::WSAEFAULT;
    *posix = *known;
    // Checked last, so a broken connection is reported only for a request that is otherwise well
    // formed; 0 means the transfer may start.
    return socket.brokenBy();
}

int sendError(const Socket &socket, int error)
{
    // EPIPE after shutdown for sending becomes WSAESHUTDOWN; EPIPE otherwise maps to
    // WSAECONNRESET.
    return error == EPIPE && socket.sendShutDown() ? winsock::WSAESHUTDOWN : wsaErrorFromErrno(error);
}

// One send or sendto: a socket in blocking mode sends everything, one in non-blocking mode
// what the stack takes at once.
int transmit(Socket &socket, const char *buf, int len, int flags, const sockaddr_in *to)
{
    int posix = 0;
    if (const int refused = transferRefusal(socket, buf, len, flags, &posix))
        return fail(refused);
    int sent = 0;
    for (;;) {
        // MSG_NOSIGNAL makes writing to a closed peer fail with EPIPE instead of raising SIGPIPE.
        // The address length is 0 when there is no address, so the connected peer is used.
        const ssize_t result = ::sendto(socket.descriptor(), buf + sent, static_cast<size_t>(len - sent),
                                        posix | MSG_NOSIGNAL, reinterpret_cast<const ::sockaddr *>(to),
                                        to ? sizeof *to : 0);
        if (result >= 0) {
            sent += static_cast<int>(result);
            // For example, with len 1000 and 600 bytes accepted, a non-blocking socket returns
            // 600, while a blocking one loops and sends the other 400 from buf+600.
            if (sent == len || !socket.blocking())
                return sent;
            continue;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        // A hard error, or EAGAIN on a non-blocking socket, ends the call; a blocking socket that
        // got EAGAIN falls through and waits for POLLOUT.
        if (error != EAGAIN || !socket.blocking()) {
            // With a WSAAsyncSelect registration, the registration is told this send would block.
            if (error == EAGAIN && socket.selection())
                socket.selection()->sendWouldBlock();
            // Bytes already sent win over the error, so the caller sees a short count rather than
            // a failure.
            return sent > 0 ? sent : fail(sendError(socket, error));
        }
        if (const int waitError = waitUntilReady(socket, POLLOUT))
            return sent > 0 ? sent : fail(waitError);
    }
}

// One recv or recvfrom.
int receive(Socket &socket, char *buf, int len, int flags, sockaddr_in *from)
{
    int posix = 0;
    if (const int refused = transferRefusal(socket, buf, len, flags, &posix))
        return fail(refused);
    for (;;) {
        // Reset on every pass because recvfrom overwrites it.
        socklen_t fromLength = sizeof(sockaddr_in);
        const ssize_t result = ::recvfrom(socket.descriptor(), buf, static_cast<size_t>(len), posix,
                                          reinterpret_cast<::sockaddr *>(from), from ? &fromLength : nullptr);
        // errno is saved before received() runs, since that call may change errno before the error
        // is checked.
        const int error = errno;
        // Any receive lets the next FD_READ (or FD_OOB) come.
        if (socket.selection())
            socket.selection()->received(flags & winsock::number::msgOob);
        // 0 is returned as it is; on a stream socket that means the peer closed.
        if (result >= 0)
            return static_cast<int>(result);
        if (error == EINTR)
            continue;
        // Unlike transmit, an error here always fails the call, because nothing has been read yet.
        if (error != EAGAIN || !socket.blocking())
            return fail(wsaErrorFromErrno(error));
        if (const int waitError = waitUntilReady(socket, POLLIN))
            return fail(waitError);
    }
}

// Windows Sockets option numbers, as the POSIX level and option that carry them.
struct OptionMapping {
    int level;
    int name;
    int posixLevel;
    int posixName;
};

// Each option that shares this generic path passes its value as one int. SO_LINGER and
// SO_DONTLINGER are handled separately by getsockopt and setsockopt.
constexpr OptionMapping optionMappings[] = {
    {winsock::number::solSocket, winsock::number::soDebug, SOL_SOCKET, SO_DEBUG},
    {winsock::number::solSocket, winsock::number::soAcceptConn, SOL_SOCKET, SO_ACCEPTCONN},
    {winsock::number::solSocket, winsock::number::soReuseAddr, SOL_SOCKET, SO_REUSEADDR},
    {winsock::number::solSocket, winsock::number::soKeepAlive, SOL_SOCKET, SO_KEEPALIVE},
    {winsock::number::solSocket, winsock::number::soDontRoute, SOL_SOCKET, SO_DONTROUTE},
    {winsock::number::solSocket, winsock::number::soBroadcast, SOL_SOCKET, SO_BROADCAST},
    {winsock::number::solSocket, winsock::number::soOobInline, SOL_SOCKET, SO_OOBINLINE},
    {winsock::number::solSocket, winsock::number::soSndBuf, SOL_SOCKET, SO_SNDBUF},
    {winsock::number::solSocket, winsock::number::soRcvBuf, SOL_SOCKET, SO_RCVBUF},
    {winsock::number::solSocket, winsock::number::soSndLowat, SOL_SOCKET, SO_SNDLOWAT},
    {winsock::number::solSocket, winsock::number::soRcvLowat, SOL_SOCKET, SO_RCVLOWAT},
    {winsock::number::solSocket, winsock::number::soError, SOL_SOCKET, SO_ERROR},
    {winsock::number::solSocket, winsock::number::soType, SOL_SOCKET, SO_TYPE},
    {winsock::number::ipprotoTcp, winsock::number::tcpNoDelay, IPPROTO_TCP, TCP_NODELAY},
};

const OptionMapping *optionMapping(int level, int name)
{
    // A linear search over the fourteen entries; the first entry matching both level and name
    // wins.
    for (const OptionMapping &mapping : optionMappings) {
        if (mapping.level == level && mapping.name == name)
            return &mapping;
    }
    return nullptr;
}

} // namespace

namespace wsock32 {

SOCKET accept(SOCKET s, sockaddr *addr, int *addrlen)
{
    const auto listener = socketFor(s);
    if (!listener)
        return winsock::INVALID_SOCKET;
    // Only a socket on which listen succeeded may accept.
    if (listener->phase() != Socket::Phase::Listening)
        return fail(WSAEINVAL), winsock::INVALID_SOCKET;
    // An address buffer smaller than a sockaddr_in is refused before anything is accepted; a null
    // addr skips the check, whatever addrlen holds.
    if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(winsock::sockaddr_in))))
        return fail(WSAEFAULT), winsock::INVALID_SOCKET;
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // The accepted descriptor is made non-blocking and close-on-exec, like every descriptor
        // that socket() creates.
        const int descriptor = ::accept4(listener->descriptor(), reinterpret_cast<::sockaddr *>(&peer), &length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        // Saved before accepted() is called so that the error checks below see accept4's errno.
        const int error = errno;
        if (AsyncSelection *selection = listener->selection())
            selection->accepted();
        if (descriptor >= 0) {
            // The new socket is Connected at once; Phase::Fresh does not apply to an accepted
            // connection.
            const auto socket = WinsockLibrary::instance().sockets().add(descriptor, listener->type());
            socket->setPhase(Socket::Phase::Connected);
            // The new socket has the listening socket's properties, its notifications among them.
            if (AsyncSelection *selection = listener->selection()) {
                // The copy watches the new socket for the same window, thread, message and events
                // as the listener.
                auto copy = std::make_unique<AsyncSelection>(*socket, selection->window(), selection->windowThread(),
                                                             selection->message(), selection->events());
                // If the copy is not watching, the freshly added socket is removed from the table
                // again before the call fails with WSAENOBUFS.
                if (!copy->watching()) {
                    WinsockLibrary::instance().sockets().take(socket->handle());
                    return fail(WSAENOBUFS), winsock::INVALID_SOCKET;
                }
                socket->setSelection(std::move(copy));
            }
            // Blocking mode is inherited from the listener.
            socket->setBlocking(listener->blocking());
            if (addr)
                fromPosix(peer, addr, addrlen);
            return socket->handle();
        }
        // A connection that was aborted before it could be accepted is skipped, and the next one
        // in the queue is tried.
        if (error == EINTR || error == ECONNABORTED)
            continue;
        if (error != EAGAIN || !listener->blocking())
            return fail(wsaErrorFromErrno(error)), winsock::INVALID_SOCKET;
        // A blocking listener waits for POLLIN, then loops back to accept4.
        if (const int waitError = waitUntilReady(*listener, POLLIN))
            return fail(waitError), winsock::INVALID_SOCKET;
    }
}

int bind(SOCKET s, const sockaddr *name, int namelen)
{
    const auto socket = socketFor(s);
    sockaddr_in address;
    // Returns SOCKET_ERROR when socketFor yields no socket or toPosix rejects the address.
    if (!socket || !toPosix(name, namelen, address))
        return winsock::SOCKET_ERROR;
    if (::bind(socket->descriptor(), reinterpret_cast<const ::sockaddr *>(&address), sizeof address) != 0)
        return fail(wsaErrorFromErrno(errno));
    return 0;
}

int closesocket(SOCKET s)
{
    // No table lookup happens unless ready() holds.
    if (!ready())
        return winsock::SOCKET_ERROR;
    // take removes the handle from the socket table; an unknown handle gives WSAENOTSOCK.
    if (!WinsockLibrary::instance().sockets().take(s))
        return fail(WSAENOTSOCK);
    return 0;
}

int connect(SOCKET s, const sockaddr *name, int namelen)
{
    const auto socket = socketFor(s);
    sockaddr_in address;
    if (!socket || !toPosix(name, namelen, address))
        return winsock::SOCKET_ERROR;
    // A destination of the any-address or port 0 is refused before the system call is made.
    if (address.sin_addr.s_addr == htonl(INADDR_ANY) || address.sin_port == 0)
        return fail(WSAEADDRNOTAVAIL);
    const int result = ::connect(socket->descriptor(), reinterpret_cast<const ::sockaddr *>(&address), sizeof address);
    const int error = errno;
    // EINPROGRESS counts as a start, not a failure; every other error ends the call here.
    if (result != 0 && error != EINPROGRESS)
        return fail(wsaErrorFromConnectErrno(error));
    // With a registration, the phase becomes Connecting and phaseChanged() is called, so the
    // outcome arrives as a notification.
    if (AsyncSelection *selection = socket->selection()) {
        // Even a connect that succeeded at once is reported by FD_CONNECT.
        socket->setPhase(Socket::Phase::Connecting);
        selection->phaseChanged();
    } else if (result == 0) {
        socket->setPhase(Socket::Phase::Connected);
    } else if (socket->blocking()) {
        // A blocking socket waits until the descriptor is writable, which happens when the connect
        // has finished, successfully or not.
        if (const int waitError = waitUntilReady(*socket, POLLOUT))
            return fail(waitError);
        // SO_ERROR holds the connect's outcome, which is 0 on success.
        int connectError = 0;
        socklen_t length = sizeof connectError;
        ::getsockopt(socket->descriptor(), SOL_SOCKET, SO_ERROR, &connectError, &length);
        if (connectError != 0)
            return fail(wsaErrorFromErrno(connectError));
        socket->setPhase(Socket::Phase::Connected);
        return 0;
    } else {
        // A non-blocking socket is left Connecting and the call reports WSAEWOULDBLOCK below.
        socket->setPhase(Socket::Phase::Connecting);
    }
    // With a registration, an immediate success still returns 0 even though the phase was set to
    // Connecting.
    return result == 0 ? 0 : fail(WSAEWOULDBLOCK);
}

namespace {

// getpeername and getsockname: one of the two POSIX calls, its address in the caller's form.
int socketAddress(SOCKET s, int (*query)(int, ::sockaddr *, socklen_t *), sockaddr *name, int *namelen)
{
    const auto socket = socketFor(s);
    if (!socket)
        return winsock::SOCKET_ERROR;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (query(socket->descriptor(), reinterpret_cast<::sockaddr *>(&address), &length) != 0)
        return fail(wsaErrorFromErrno(errno));
    // The result is converted into the caller's sockaddr and namelen; SOCKET_ERROR is returned if
    // fromPosix refuses.
    return fromPosix(address, name, namelen) ? 0 : winsock::SOCKET_ERROR;
}

} // namespace

int getpeername(SOCKET s, sockaddr *name, int *namelen)
{
    return socketAddress(s, ::getpeername, name, namelen);
}

int getsockname(SOCKET s, sockaddr *name, int *namelen)
{
    return socketAddress(s, ::getsockname, name, namelen);
}

int getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen)
{
    const auto socket = socketFor(s);
    if (!socket)
        return winsock::SOCKET_ERROR;
    if (level == winsock::number::solSocket
        && (optname == winsock::number::soLinger || optname == winsock::number::soDontLinger)) {
        // SO_LINGER needs room for a winsock linger and SO_DONTLINGER needs room for a BOOL.
        if (!optval || !optlen
            || *optlen
                   < static_cast<int>(optname == winsock::number::soLinger ? sizeof(winsock::linger) : sizeof(BOOL)))
            return fail(WSAEFAULT);
        ::linger posix{};
        socklen_t length = sizeof posix;
        if (::getsockopt(socket->descriptor(), SOL_SOCKET, SO_LINGER, &posix, &length) != 0)
            return fail(wsaErrorFromErrno(errno));
        if (optname == winsock::number::soLinger) {
            // l_onoff and l_linger are narrowed to u_short for the winsock structure.
            const winsock::linger value{static_cast<u_short>(posix.l_onoff), static_cast<u_short>(posix.l_linger)};
            std::memcpy(optval, &value, sizeof value);
            *optlen = sizeof value;
        } else {
            // SO_DONTLINGER is the inverse of l_onoff: TRUE when lingering is off.
            const BOOL value = posix.l_onoff == 0;
            std::memcpy(optval, &value, sizeof value);
            *optlen = sizeof value;
        }
        return 0;
    }
    // Any pair not in optionMappings gives WSAENOPROTOOPT, whatever the level.
    const OptionMapping *mapping = optionMapping(level, optname);
    if (!mapping)
        return fail(WSAENOPROTOOPT);
    // Every mapped option is read as one int, so optlen must be at least sizeof(int).
    if (!optval || !optlen || *optlen < static_cast<int>(sizeof(int)))
        return fail(WSAEFAULT);
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(socket->descriptor(), mapping->posixLevel, mapping->posixName, &value, &length) != 0)
        return fail(wsaErrorFromErrno(errno));
    // SO_ERROR comes back as a Windows Sockets number, with 0 kept as 0. SO_TYPE becomes the
    // Windows Sockets type, and any type other than stream or datagram is reported as raw.
    if (mapping->posixName == SO_ERROR && mapping->posixLevel == SOL_SOCKET)
        value = wsaErrorFromErrno(value);
    else if (mapping->posixName == SO_TYPE && mapping->posixLevel == SOL_SOCKET)
        value = value == SOCK_STREAM  ? winsock::number::sockStream
                : value == SOCK_DGRAM ? winsock::number::sockDgram
                                      : winsock::number::sockRaw;
    std::memcpy(optval, &value, sizeof value);
    *optlen = sizeof value;
    return 0;
}

// Parenthesised: the C library may define htonl as a macro.
u_long(htonl)(u_long hostlong)
{
    return ::htonl(hostlong);
}

// Parenthesised: the C library may define htons as a macro.
u_short(htons)(u_short hostshort)
{
    return ::htons(hostshort);
}

u_long inet_addr(const char *cp)
{
    // The forms "a.b.c.d", "a.b.c", "a.b" and "a", each part decimal, octal (leading 0) or
    // hexadecimal (leading 0x), and nothing else.
    if (!cp || !*cp || std::strspn(cp, "0123456789abcdefABCDEFxX.") != std::strlen(cp))
        return winsock::number::inaddrNone;
    ::in_addr address{};
    // inet_aton returns non-zero on success, and s_addr is already in network byte order.
    return ::inet_aton(cp, &address) ? address.s_addr : winsock::number::inaddrNone;
}

char *inet_ntoa(in_addr in)
{
    // Valid until the thread's next call, as the standard allows.
    thread_local char text[16];
    // The bytes are read in memory order, which is network order, so the first byte printed is the
    // first octet.
    const auto *bytes = reinterpret_cast<const unsigned char *>(&in.s_addr);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

int ioctlsocket(SOCKET s, long cmd, u_long *argp)
{
    const auto socket = socketFor(s);
    if (!socket)
        return winsock::SOCKET_ERROR;
    if (!argp)
        return fail(WSAEFAULT);
    switch (cmd) {
    case winsock::number::fionbio:
        // A socket with notifications stays non-blocking.
        if (*argp == 0 && socket->selection())
            return fail(WSAEINVAL);
        // Any non-zero *argp selects non-blocking mode; 0 selects blocking mode.
        socket->setBlocking(*argp == 0);
        return 0;
    case winsock::number::fionread: {
        int available = 0;
        // The number of bytes waiting to be read, as the kernel reports it.
        if (::ioctl(socket->descriptor(), FIONREAD, &available) != 0)
            return fail(wsaErrorFromErrno(errno));
        *argp = static_cast<u_long>(available);
        return 0;
    }
    case winsock::number::siocatmark: {
        const int atMark = ::sockatmark(socket->descriptor());
        if (atMark < 0)
            return fail(wsaErrorFromErrno(errno));
        // TRUE when no out-of-band data wait to be read.
        *argp = atMark ? 0 : 1;
        return 0;
    }
    default:
        return fail(WSAEINVAL);
    }
}

int listen(SOCKET s, int backlog)
{
    const auto socket = socketFor(s);
    if (!socket)
        return winsock::SOCKET_ERROR;
    // Only stream sockets can listen; datagram and raw sockets get WSAEOPNOTSUPP.
    if (socket->type() != winsock::number::sockStream)
        return fail(WSAEOPNOTSUPP);
    if (socket->phase() == Socket::Phase::Connected || socket->phase() == Socket::Phase::Connecting)
        return fail(WSAEISCONN);
    // A negative backlog is clamped to 0.
    if (::listen(socket->descriptor(), std::max(backlog, 0)) != 0)
        return fail(wsaErrorFromErrno(errno));
    // The phase is set only after a successful listen, which is what accept checks for.
    socket->setPhase(Socket::Phase::Listening);
    if (AsyncSelection *selection = socket->selection())
        selection->phaseChanged();
    return 0;
}

// Parenthesised: the C library may define ntohl as a macro.
u_long(ntohl)(u_long netlong)
{
    return ::ntohl(netlong);
}

// Parenthesised: the C library may define ntohs as a macro.
u_short(ntohs)(u_short netshort)
{
    return ::ntohs(netshort);
}

int recv(SOCKET s, char *buf, int len, int flags)
{
    const auto socket = socketFor(s);
    return socket ? receive(*socket, buf, len, flags, nullptr) : winsock::SOCKET_ERROR;
}

int recvfrom(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen)
{
    const auto socket = socketFor(s);
    if (!socket)
        return winsock::SOCKET_ERROR;
    // As in accept, a sender buffer smaller than a sockaddr_in is refused before anything is read.
    if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(winsock::sockaddr_in))))
        return fail(WSAEFAULT);
    sockaddr_in sender{};
    const int result = receive(*socket, buf, len, flags, from ? &sender : nullptr);
    // The sender's address is copied out only after a successful receive.
    if (result >= 0 && from)
        fromPosix(sender, from, fromlen);
    return result;
}

int select(int, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, const timeval *timeout)
{
    if (!ready())
        return winsock::SOCKET_ERROR;
    fd_set *sets[] = {readfds, writefds, exceptfds};
    // Read sets wait for POLLIN, write sets for POLLOUT and exception sets for POLLPRI, in the
    // same order as sets.
    const short events[] = {POLLIN, POLLOUT, POLLPRI};
    std::vector<pollfd> descriptors;
    std::vector<std::pair<fd_set *, SOCKET>> watched;
    for (int i = 0; i < 3; ++i) {
        if (!sets[i])
            continue;
        // An fd_count above fdSetSize is refused as WSAEINVAL.
        if (sets[i]->fd_count > winsock::number::fdSetSize)
            return fail(WSAEINVAL);
        for (u_int j = 0; j < sets[i]->fd_count; ++j) {
            // Each handle must be in the socket table; one unknown handle fails the whole call
            // with WSAENOTSOCK.
            const auto socket = WinsockLibrary::instance().sockets().find(sets[i]->fd_array[j]);
            if (!socket)
                return fail(WSAENOTSOCK);
            descriptors.push_back({socket->descriptor(), events[i], 0});
            // Each pollfd is paired with its set and handle at the same index, so the results can
            // be written back in the same order.
            watched.emplace_back(sets[i], sets[i]->fd_array[j]);
        }
    }
    // A call with no sockets at all is refused as WSAEINVAL.
    if (descriptors.empty())
        return fail(WSAEINVAL);
    // The timeout is rounded down to milliseconds, so 2 s and 500000 µs give 2500 ms; a null
    // timeout waits without limit.
    const int timeoutMs = timeout ? timeout->tv_sec * 1000 + timeout->tv_usec / 1000 : -1;
    const int ready = BlockingCall::wait(descriptors, timeoutMs);
    if (ready < 0)
        return fail(-ready);
    // The sets serve as output from here on: each is emptied, then refilled only with the sockets
    // that are ready.
    for (fd_set *set : sets) {
        if (set)
            set->fd_count = 0;
    }
    int count = 0;
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        // A failed connect counts as an exception and not as writable, a closed or reset
        // connection as readable.
        const short happened = descriptors[i].revents;
        const short wanted = descriptors[i].events;
        const bool failed = happened & (POLLERR | POLLHUP);
        // A failed connect gives POLLOUT|POLLERR, so the write set misses it while an exception
        // set with the same socket catches it through the failed flag.
        const bool hit = wanted == POLLOUT ? (happened & POLLOUT) && !(happened & POLLERR)
                                           : (happened & wanted) || failed;
        if (hit) {
            fd_set *set = watched[i].first;
            // fd_count cannot pass what was read in, since each set gets back at most the entries
            // it had.
            set->fd_array[set->fd_count++] = watched[i].second;
            ++count;
        }
    }
    // A socket that is ready in two sets is counted twice.
    return count;
}

int send(SOCKET s, const char *buf, int len, int flags)
{
    const auto socket = socketFor(s);
    return socket ? transmit(*socket, buf, len, flags, nullptr) : winsock::SOCKET_ERROR;
}

int sendto(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen)
{
    const auto socket = socketFor(s);
    if (!socket)
        return winsock::SOCKET_ERROR;
    // A connected stream socket ignores the address, as the standard says.
    if (!to || socket->type() == winsock::number::sockStream)
        return transmit(*socket, buf, len, flags, nullptr);
    sockaddr_in address;
    // The address must pass toPosix; otherwise SOCKET_ERROR is returned and nothing is sent.
    return toPosix(to, tolen, address) ? transmit(*socket, buf, len, flags, &address) : winsock::SOCKET_ERROR;
}

int setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen)
{
    const auto socket = socketFor(s);
    if (!socket)
        return winsock::SOCKET_ERROR;
    if (level == winsock::number::solSocket
        && (optname == winsock::number::soLinger || optname == winsock::number::soDontLinger)) {
        ::linger posix{};
        if (optname == winsock::number::soLinger) {
            if (!optval || optlen < static_cast<int>(sizeof(winsock::linger)))
                return fail(WSAEFAULT);
            winsock::linger value;
            std::memcpy(&value, optval, sizeof value);
            // The winsock linger's fields are copied into the POSIX linger.
            posix = {value.l_onoff, value.l_linger};
        } else {
            if (!optval || optlen < static_cast<int>(sizeof(BOOL)))
                return fail(WSAEFAULT);
            BOOL dontLinger = 0;
            std::memcpy(&dontLinger, optval, sizeof dontLinger);
            // A non-zero SO_DONTLINGER turns lingering off; 0 turns it on with a timeout of 0.
            posix = {dontLinger ? 0 : 1, 0};
        }
        if (::setsockopt(socket->descriptor(), SOL_SOCKET, SO_LINGER, &posix, sizeof posix) != 0)
            return fail(wsaErrorFromErrno(errno));
        return 0;
    }
    const OptionMapping *mapping = optionMapping(level, optname);
    if (!mapping)
        return fail(WSAENOPROTOOPT);
    if (!optval || optlen < 1)
        return fail(WSAEFAULT);
    // Boolean options may come as a single byte.
    int value = 0;
    // value starts at zero and takes at most sizeof(int) bytes, so for an optlen of 1 the bytes
    // past the first stay zero.
    std::memcpy(&value, optval, std::min<std::size_t>(sizeof value, static_cast<std::size_t>(optlen)));
    if (::setsockopt(socket->descriptor(), mapping->posixLevel, mapping->posixName, &value, sizeof value) != 0)
        return fail(wsaErrorFromErrno(errno));
    return 0;
}

int shutdown(SOCKET s, int how)
{
    const auto socket = socketFor(s);
    if (!socket)
        return winsock::SOCKET_ERROR;
    // Only SD_RECEIVE, SD_SEND and SD_BOTH are accepted; any other value gives WSAEINVAL.
    if (how < winsock::SD_RECEIVE || how > winsock::SD_BOTH)
        return fail(WSAEINVAL);
    if (::shutdown(socket->descriptor(), how == winsock::SD_RECEIVE ? SHUT_RD
                                         : how == winsock::SD_SEND  ? SHUT_WR
                                                                    : SHUT_RDWR)
        != 0)
        return fail(wsaErrorFromErrno(errno));
    // SD_SEND and SD_BOTH mark the socket, so a later send's EPIPE is reported as WSAESHUTDOWN by
    // sendError.
    if (how != winsock::SD_RECEIVE)
        socket->setSendShutDown();
    return 0;
}

SOCKET socket(int af, int type, int protocol)
{
    if (!ready())
        return winsock::INVALID_SOCKET;
    // Only AF_INET is supported; any other family gives WSAEAFNOSUPPORT.
    if (af != winsock::number::afInet)
        return fail(WSAEAFNOSUPPORT), winsock::INVALID_SOCKET;
    const int posixType = type == winsock::number::sockStream  ? SOCK_STREAM
                          : type == winsock::number::sockDgram ? SOCK_DGRAM
                          : type == winsock::number::sockRaw   ? SOCK_RAW
                                                               : -1;
    if (posixType < 0)
        return fail(WSAESOCKTNOSUPPORT), winsock::INVALID_SOCKET;
    // Always non-blocking at the descriptor level; blocking mode is carried out by this library's
    // wait loops.
    const int descriptor = ::socket(AF_INET, posixType | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (descriptor < 0)
        return fail(wsaErrorFromErrno(errno)), winsock::INVALID_SOCKET;
    // The socket table keeps the Windows Sockets type, not the POSIX one, for later checks such as
    // listen and sendto.
    return WinsockLibrary::instance().sockets().add(descriptor, type)->handle();
}

} // namespace wsock32
