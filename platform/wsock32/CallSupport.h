#pragma once

#include "platform/WinSock.h"

#include <netinet/in.h>

#include <memory>

class Socket;

// What the entry points share: failing with an error number, finding the socket a call is
// about, and converting addresses.
namespace CallSupport {

// Records error as the thread's last error and returns SOCKET_ERROR.
int fail(int error);
// The socket, when the library is ready for a call and the handle is a socket; otherwise
// nullptr with the error recorded.
std::shared_ptr<Socket> socketFor(winsock::SOCKET handle);
// Checks that the library is ready for a call; records the error when it is not.
bool ready();

// An address given to the library; false with the error recorded when it is not a whole
// Internet address.
bool toPosix(const winsock::sockaddr *name, int length, sockaddr_in &address);
// An address handed back; false with the error recorded when the caller's room is too small.
bool fromPosix(const sockaddr_in &address, winsock::sockaddr *name, int *length);

} // namespace CallSupport
