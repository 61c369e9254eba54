/*
 * Translates POSIX error numbers into Windows Sockets error numbers. There are three entry points:
 * one for errno after a socket call, one for errno after connect, and one for h_errno after a host
 * lookup. The connect variant changes only EINPROGRESS and hands every other value to the general
 * mapping. Each mapping returns 0 for 0 and has a catch-all default, so every input yields a
 * number.
 */
#include "platform/wsock32/ErrorNumbers.h"

#include "platform/WinSock.h"

#include <cerrno>
#include <netdb.h>

using namespace winsock;

int wsaErrorFromErrno(int error)
{
    switch (error) {
    // 0 passes through as 0, so getsockopt can hand a zero SO_ERROR straight back as "no error".
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    // A descriptor that is not open is reported as not being a socket.
    case EBADF:
        return WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    // EPIPE joins ECONNRESET here; SocketCalls.cpp turns EPIPE into WSAESHUTDOWN itself when the
    // socket was shut down for sending.
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    // Running out of kernel memory is reported as running out of buffers.
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETOOMANYREFS:
        return WSAETOOMANYREFS;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ELOOP:
        return WSAELOOP;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    // Windows Sockets reports a failure of the network layer it has no number for as the
    // network being down.
    default:
        return WSAENETDOWN;
    }
}

int wsaErrorFromConnectErrno(int error)
{
    return error == EINPROGRESS ? WSAEWOULDBLOCK : wsaErrorFromErrno(error);
}

int wsaErrorFromHostError(int error)
{
    switch (error) {
    case 0:
        return 0;
    case HOST_NOT_FOUND:
        return WSAHOST_NOT_FOUND;
    case TRY_AGAIN:
        return WSATRY_AGAIN;
    case NO_DATA:
        return WSANO_DATA;
    // NO_RECOVERY lands here too, and so does any h_errno not listed above; the lookups pass
    // NO_RECOVERY when the call failed without a usable h_errno.
    default:
        return WSANO_RECOVERY;
    }
}
