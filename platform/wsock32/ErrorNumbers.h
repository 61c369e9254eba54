#pragma once

// The one place where POSIX error numbers become Windows Sockets error numbers.

// For errno after a socket call.
int wsaErrorFromErrno(int error);
// For errno after a connect that did not succeed: a connect that has started and goes on is
// "would block", as Windows Sockets reports it for a non-blocking socket.
int wsaErrorFromConnectErrno(int error);
// For the error of a host database lookup (h_errno).
int wsaErrorFromHostError(int error);
