/*
 * Declares the library's entry points in namespace wsock32, with the winsock types and error names
 * brought in by using-declarations so that each signature reads as the standard gives it.
 * ControlCalls.cpp defines the notification, start-up, error and blocking-control calls, and
 * DatabaseCalls.cpp defines the database lookups and their asynchronous forms.
 */
#pragma once

#include "platform/WinSock.h"

// The library's 46 entry points, reached from outside only through the export table.
namespace wsock32 {

using winsock::BLOCKINGHOOK;
using winsock::fd_set;
using winsock::HANDLE;
using winsock::hostent;
using winsock::in_addr;
using winsock::protoent;
using winsock::servent;
using winsock::sockaddr;
using winsock::SOCKET;
using winsock::timeval;
using winsock::u_int;
using winsock::u_long;
using winsock::u_short;
using winsock::WSADATA;
using namespace winsock::errors;

// The Berkeley-style socket calls; by the standard they fail with SOCKET_ERROR or INVALID_SOCKET
// and leave the error for WSAGetLastError.
SOCKET accept(SOCKET s, sockaddr *addr, int *addrlen);
int bind(SOCKET s, const sockaddr *name, int namelen);
int closesocket(SOCKET s);
int connect(SOCKET s, const sockaddr *name, int namelen);
int getpeername(SOCKET s, sockaddr *name, int *namelen);
int getsockname(SOCKET s, sockaddr *name, int *namelen);
int getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen);
u_long htonl(u_long hostlong);
u_short htons(u_short hostshort);
u_long inet_addr(const char *cp);
// By the standard the returned string belongs to the library and stays valid only until the
// thread's next Windows Sockets call.
char *inet_ntoa(in_addr in);
int ioctlsocket(SOCKET s, long cmd, u_long *argp);
int listen(SOCKET s, int backlog);
u_long ntohl(u_long netlong);
u_short ntohs(u_short netshort);
int recv(SOCKET s, char *buf, int len, int flags);
int recvfrom(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen);
int select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, const timeval *timeout);
int send(SOCKET s, const char *buf, int len, int flags);
int sendto(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen);
int setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen);
int shutdown(SOCKET s, int how);
SOCKET socket(int af, int type, int protocol);

// Each lookup returns a pointer into the calling thread's entry buffer, valid until that thread's
// next lookup, or null with the error recorded.
hostent *gethostbyaddr(const char *addr, int len, int type);
hostent *gethostbyname(const char *name);
protoent *getprotobyname(const char *name);
protoent *getprotobynumber(int number);
servent *getservbyname(const char *name, const char *proto);
servent *getservbyport(int port, const char *proto);
// Fails with WSAEFAULT when namelen cannot hold the name and its terminating null.
int gethostname(char *name, int namelen);

// lEvent 0 drops the socket's registration; every accepted call leaves the socket non-blocking.
int WSAAsyncSelect(SOCKET s, HWND hWnd, u_int wMsg, long lEvent);
// The WSAAsyncGet calls return a request handle, or 0 with the error recorded;
// WSACancelAsyncRequest takes that handle.
HANDLE WSAAsyncGetHostByAddr(HWND hWnd, u_int wMsg, const char *addr, int len, int type, char *buf, int buflen);
HANDLE WSAAsyncGetHostByName(HWND hWnd, u_int wMsg, const char *name, char *buf, int buflen);
HANDLE WSAAsyncGetProtoByNumber(HWND hWnd, u_int wMsg, int number, char *buf, int buflen);
HANDLE WSAAsyncGetProtoByName(HWND hWnd, u_int wMsg, const char *name, char *buf, int buflen);
HANDLE WSAAsyncGetServByPort(HWND hWnd, u_int wMsg, int port, const char *proto, char *buf, int buflen);
HANDLE WSAAsyncGetServByName(HWND hWnd, u_int wMsg, const char *name, const char *proto, char *buf, int buflen);
int WSACancelAsyncRequest(HANDLE hAsyncTaskHandle);
BLOCKINGHOOK WSASetBlockingHook(BLOCKINGHOOK lpBlockFunc);
int WSAUnhookBlockingHook();
int WSAGetLastError();
void WSASetLastError(int iError);
// Reaches only a blocking call on the calling thread, which means a call made from within its
// blocking hook.
int WSACancelBlockingCall();
BOOL WSAIsBlocking();
// Returns its error directly rather than through WSAGetLastError; any version from 1.1 up is
// answered with 1.1.
int WSAStartup(WORD wVersionRequired, WSADATA *lpWSAData);
// Refused with WSAEINPROGRESS while the calling thread is inside a blocking call.
int WSACleanup();

} // namespace wsock32
