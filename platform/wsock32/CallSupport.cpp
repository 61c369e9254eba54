/*
 * Shared steps of the entry points: an error is recorded through WinsockLibrary and turned into
 * SOCKET_ERROR, a handle is checked against the library's readiness and then its socket registry,
 * and Internet addresses are copied field by field between the Windows Sockets and POSIX layouts.
 */
#include "platform/wsock32/CallSupport.h"

#include "platform/wsock32/Socket.h"
#include "platform/wsock32/WinsockLibrary.h"

#include <cstring>

using namespace winsock::errors;
using winsock::SOCKET;
using winsock::SOCKET_ERROR;

namespace CallSupport {

int fail(int error)
{
    WinsockLibrary::setLastError(error);
    // Returning SOCKET_ERROR lets a caller write return fail(e); callers that need another failure
    // value use the form fail(e), value.
    return SOCKET_ERROR;
}

bool ready()
{
    const int error = WinsockLibrary::instance().readiness();
    if (error != 0)
        fail(error);
    return error == 0;
}

std::shared_ptr<Socket> socketFor(SOCKET handle)
{
    if (!ready())
        return nullptr;
    auto socket = WinsockLibrary::instance().sockets().find(handle);
    if (!socket)
        fail(WSAENOTSOCK);
    return socket;
}

bool toPosix(const winsock::sockaddr *name, int length, ::sockaddr_in &address)
{
    // Only the size of a Windows Sockets sockaddr_in is read; a longer length is accepted and the
    // rest ignored.
    if (!name || length < static_cast<int>(sizeof(winsock::sockaddr_in)))
        return fail(WSAEFAULT), false;
    winsock::sockaddr_in given;
    std::memcpy(&given, name, sizeof given);
    if (given.sin_family != winsock::number::afInet)
        return fail(WSAEAFNOSUPPORT), false;
    // Zeroed first so padding and platform-only fields are clear; port and address are copied
    // unchanged, both already in network order.
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = given.sin_port;
    address.sin_addr.s_addr = given.sin_addr.s_addr;
    return true;
}

bool fromPosix(const ::sockaddr_in &address, winsock::sockaddr *name, int *length)
{
    // *length is the caller's room on entry and, on success, the number of bytes written.
    if (!name || !length || *length < static_cast<int>(sizeof(winsock::sockaddr_in)))
        return fail(WSAEFAULT), false;
    winsock::sockaddr_in handed{};
    handed.sin_family = winsock::number::afInet;
    handed.sin_port = address.sin_port;
    handed.sin_addr.s_addr = address.sin_addr.s_addr;
    std::memcpy(name, &handed, sizeof handed);
    *length = sizeof handed;
    return true;
}

} // namespace CallSupport
