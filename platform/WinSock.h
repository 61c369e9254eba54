/*
 * Declares, with no code behind it, what a Windows Sockets 1.1 implementation and its callers
 * share: structures laid out as the interface's, constants under two sets of names, constexpr
 * helpers that pack and unpack the lParam of asynchronous replies, the error numbers, and the
 * entry points' ordinals with their pointer types. Each name in ordinal has a signature of the
 * same name in fn. Nothing here holds state.
 */
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

// The interface of a Windows Sockets 1.1 library: its types, constants, error numbers, the
// ordinals of its 46 entry points and their signatures. The names are the standard's; they
// live in a namespace of their own so that they never meet the POSIX ones.
namespace winsock {

using u_char = unsigned char;
using u_short = std::uint16_t;
using u_int = unsigned int;
using u_long = std::uint32_t;
using HANDLE = std::uintptr_t;

// A socket handle. Handles are never reused within a process.
using SOCKET = std::uintptr_t;
// All bits are set, giving the largest SOCKET value, because handles are unsigned. A failed socket
// or accept returns this rather than a negative number, so a result is compared with
// INVALID_SOCKET, not tested with < 0.
constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
// The failure result of the calls that return int; the error number itself is read with
// WSAGetLastError.
constexpr int SOCKET_ERROR = -1;

// Constants whose standard names the POSIX headers define as macros. The library's own
// code, which sees both, uses the names in namespace number; other code may use either.
namespace number {
// These are the Windows Sockets values and can differ from the host's POSIX constants of the same
// meaning, so the two sets are not interchangeable.
constexpr short afUnspec = 0;
constexpr short afInet = 2;
constexpr int pfInet = afInet;
constexpr int sockStream = 1;
constexpr int sockDgram = 2;
constexpr int sockRaw = 3;
constexpr int ipprotoIp = 0;
constexpr int ipprotoIcmp = 1;
constexpr int ipprotoTcp = 6;
constexpr int ipprotoUdp = 17;
constexpr u_long inaddrAny = 0x00000000;
// s_addr holds network byte order, so this value is converted with htonl before it is stored
// there.
constexpr u_long inaddrLoopback = 0x7f000001; // host byte order
// This is also what inet_addr returns for a string it cannot parse, so that failure looks the same
// as the broadcast address.
constexpr u_long inaddrNone = 0xffffffff;
constexpr int msgOob = 0x1;
constexpr int msgPeek = 0x2;
constexpr int msgDontRoute = 0x4;
constexpr int solSocket = 0xffff;
constexpr int soDebug = 0x0001;
constexpr int soAcceptConn = 0x0002;
constexpr int soReuseAddr = 0x0004;
constexpr int soKeepAlive = 0x0008;
constexpr int soDontRoute = 0x0010;
constexpr int soBroadcast = 0x0020;
constexpr int soUseLoopback = 0x0040;
constexpr int soLinger = 0x0080;
constexpr int soOobInline = 0x0100;
// The complement of soLinger, ~0x0080, which as an int is -129 (0xFFFFFF7F).
constexpr int soDontLinger = ~soLinger;
// The options above are single bits; from here on they are numbered from 0x1001 upward instead.
constexpr int soSndBuf = 0x1001;
constexpr int soRcvBuf = 0x1002;
constexpr int soSndLowat = 0x1003;
constexpr int soRcvLowat = 0x1004;
constexpr int soSndTimeo = 0x1005;
constexpr int soRcvTimeo = 0x1006;
constexpr int soError = 0x1007;
constexpr int soType = 0x1008;
// It shares the value 1 with soDebug; the level argument, ipprotoTcp rather than solSocket, tells
// the two apart.
constexpr int tcpNoDelay = 0x0001;
constexpr long fionread = 0x4004667F;
// The literal is unsigned because it exceeds a 32-bit signed long. Where long has 32 bits the cast
// gives a negative number, and where it has 64 bits the value stays 0x8004667E, so a command is
// compared with this constant rather than with a literal.
constexpr long fionbio = static_cast<long>(0x8004667EU);
constexpr long siocatmark = 0x40047307;
// The capacity of fd_array in fd_set, whatever the host's own FD_SETSIZE is.
constexpr u_int fdSetSize = 64;
} // namespace number
#ifndef AF_UNSPEC
// Each guard skips a standard name that a POSIX header already defines as a macro, because the
// macro would rewrite the declaration into one that does not compile. The value stays reachable as
// number::afUnspec and its kin.
constexpr short AF_UNSPEC = number::afUnspec;
#endif
#ifndef AF_INET
constexpr short AF_INET = number::afInet;
#endif
#ifndef PF_INET
constexpr int PF_INET = number::pfInet;
#endif
#ifndef SOCK_STREAM
constexpr int SOCK_STREAM = number::sockStream;
#endif
#ifndef SOCK_DGRAM
constexpr int SOCK_DGRAM = number::sockDgram;
#endif
#ifndef SOCK_RAW
constexpr int SOCK_RAW = number::sockRaw;
#endif
#ifndef IPPROTO_IP
constexpr int IPPROTO_IP = number::ipprotoIp;
#endif
#ifndef IPPROTO_ICMP
constexpr int IPPROTO_ICMP = number::ipprotoIcmp;
#endif
#ifndef IPPROTO_TCP
constexpr int IPPROTO_TCP = number::ipprotoTcp;
#endif
#ifndef IPPROTO_UDP
constexpr int IPPROTO_UDP = number::ipprotoUdp;
#endif
#ifndef INADDR_ANY
constexpr u_long INADDR_ANY = number::inaddrAny;
#endif
#ifndef INADDR_LOOPBACK
constexpr u_long INADDR_LOOPBACK = number::inaddrLoopback;
#endif
#ifndef INADDR_NONE
constexpr u_long INADDR_NONE = number::inaddrNone;
#endif
#ifndef MSG_OOB
constexpr int MSG_OOB = number::msgOob;
#endif
#ifndef MSG_PEEK
constexpr int MSG_PEEK = number::msgPeek;
#endif
#ifndef MSG_DONTROUTE
constexpr int MSG_DONTROUTE = number::msgDontRoute;
#endif
#ifndef SOL_SOCKET
constexpr int SOL_SOCKET = number::solSocket;
#endif
#ifndef SO_DEBUG
constexpr int SO_DEBUG = number::soDebug;
#endif
#ifndef SO_ACCEPTCONN
constexpr int SO_ACCEPTCONN = number::soAcceptConn;
#endif
#ifndef SO_REUSEADDR
constexpr int SO_REUSEADDR = number::soReuseAddr;
#endif
#ifndef SO_KEEPALIVE
constexpr int SO_KEEPALIVE = number::soKeepAlive;
#endif
#ifndef SO_DONTROUTE
constexpr int SO_DONTROUTE = number::soDontRoute;
#endif
#ifndef SO_BROADCAST
constexpr int SO_BROADCAST = number::soBroadcast;
#endif
#ifndef SO_USELOOPBACK
constexpr int SO_USELOOPBACK = number::soUseLoopback;
#endif
#ifndef SO_LINGER
constexpr int SO_LINGER = number::soLinger;
#endif
#ifndef SO_OOBINLINE
constexpr int SO_OOBINLINE = number::soOobInline;
#endif
#ifndef SO_DONTLINGER
constexpr int SO_DONTLINGER = number::soDontLinger;
#endif
#ifndef SO_SNDBUF
constexpr int SO_SNDBUF = number::soSndBuf;
#endif
#ifndef SO_RCVBUF
constexpr int SO_RCVBUF = number::soRcvBuf;
#endif
#ifndef SO_SNDLOWAT
constexpr int SO_SNDLOWAT = number::soSndLowat;
#endif
#ifndef SO_RCVLOWAT
constexpr int SO_RCVLOWAT = number::soRcvLowat;
#endif
#ifndef SO_SNDTIMEO
constexpr int SO_SNDTIMEO = number::soSndTimeo;
#endif
#ifndef SO_RCVTIMEO
constexpr int SO_RCVTIMEO = number::soRcvTimeo;
#endif
#ifndef SO_ERROR
constexpr int SO_ERROR = number::soError;
#endif
#ifndef SO_TYPE
constexpr int SO_TYPE = number::soType;
#endif
#ifndef TCP_NODELAY
constexpr int TCP_NODELAY = number::tcpNoDelay;
#endif
#ifndef FIONREAD
constexpr long FIONREAD = number::fionread;
#endif
#ifndef FIONBIO
constexpr long FIONBIO = number::fionbio;
#endif
#ifndef SIOCATMARK
constexpr long SIOCATMARK = number::siocatmark;
#endif
#ifndef FD_SETSIZE
// Where the host defines FD_SETSIZE, the macro keeps the host's value under this name, which is
// why fd_set is sized by number::fdSetSize.
constexpr u_int FD_SETSIZE = number::fdSetSize;
#endif

struct in_addr {
    u_long s_addr; // network byte order
};

// sockaddr_in has the same 16 bytes, with the family at the same offset, so an address built as
// sockaddr_in is passed as a sockaddr with a length of 16.
struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;
    u_short sin_port; // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
// 2 bytes of family, 2 of port, 4 of address and 8 of padding make 16, the size of sockaddr (2 +
// 14).
static_assert(sizeof(sockaddr_in) == 16);

// h_aliases and h_addr_list are arrays ended by a null pointer. Each address in h_addr_list is
// h_length bytes long, 4 for AF_INET, in network byte order.
struct hostent {
    char *h_name;
    char **h_aliases;
    short h_addrtype;
    short h_length;
    char **h_addr_list;
};

struct protoent {
    char *p_name;
    char **p_aliases;
    short p_proto;
};

struct servent {
    char *s_name;
    char **s_aliases;
    short s_port; // network byte order
    char *s_proto;
};

// Both fields are fixed at 32 bits, matching the interface whatever size the host gives long or
// time_t.
struct timeval {
    std::int32_t tv_sec;
    std::int32_t tv_usec;
};

// Unlike a POSIX bit mask, a set is a count and a list. The first fd_count entries of fd_array are
// the handles in it, so it holds at most 64 of them.
struct fd_set {
    u_int fd_count;
    SOCKET fd_array[number::fdSetSize];
};

// A nonzero l_onoff turns lingering on close on, and l_linger is the time to linger, in seconds.
struct linger {
    u_short l_onoff;
    u_short l_linger;
};

// The two text fields of WSADATA get one byte more than these lengths for their terminating zero,
// making 257 and 129 bytes.
constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;
// wVersion is the version the caller should use and wHighVersion the highest the library supports.
// Each puts the major number in the low byte and the minor number in the high byte, so 1.1 is
// 0x0101.
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char *lpVendorInfo;
};

// The buffer size that an asynchronous database request needs at most.
constexpr int MAXGETHOSTSTRUCT = 1024;

// The how argument of shutdown: stop receiving, stop sending, or both.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// WSAAsyncSelect events.
constexpr long FD_READ = 0x01;
// Each event is its own bit, so lEvent combines them; for example, FD_READ | FD_CLOSE is 0x21. A
// notification's low word carries a single event.
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

// An asynchronous notification or answer carries its event (or buffer length) in the low
// word of lParam and its error in the high word.
constexpr LPARAM WSAMAKEASYNCREPLY(WORD lowWord, WORD error)
{
    // The error is widened to DWORD before the shift, so it is shifted as unsigned rather than as
    // a promoted int. For example, FD_CONNECT (0x10) with WSAECONNREFUSED (10061, 0x274D) packs to
    // 0x274D0010.
    return static_cast<LPARAM>(lowWord | (DWORD(error) << 16));
}
constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error)
{
    // The same packing under the name used for WSAAsyncSelect notifications, where the low word is
    // the event.
    return WSAMAKEASYNCREPLY(event, error);
}
constexpr WORD WSAGETASYNCBUFLEN(LPARAM lParam)
{
    // The conversion to uintptr_t keeps the low bits even of a negative LPARAM; from 0x274D0010
    // this gives 0x0010.
    return loWord(static_cast<std::uintptr_t>(lParam));
}
constexpr WORD WSAGETASYNCERROR(LPARAM lParam)
{
    // The high word, here the error: 0x274D, that is 10061, from the example above.
    return hiWord(static_cast<std::uintptr_t>(lParam));
}
constexpr WORD WSAGETSELECTEVENT(LPARAM lParam)
{
    return loWord(static_cast<std::uintptr_t>(lParam));
}
constexpr WORD WSAGETSELECTERROR(LPARAM lParam)
{
    return hiWord(static_cast<std::uintptr_t>(lParam));
}

// Error numbers.
inline namespace errors {
// Because this is an inline namespace, each number is reachable both as winsock::WSAEINTR and as
// winsock::errors::WSAEINTR, and using namespace winsock::errors brings in the error numbers
// alone. Most are WSABASEERR plus a small offset, WSAEINTR being 10000 + 4.
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
// The resolver's errors, from 11001 on, are reported by the database lookups, apart from the
// socket errors above.
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;
} // namespace errors

// A blocking hook: called while a blocking call waits; TRUE when it handled something.
using BLOCKINGHOOK = BOOL (*)();

// The entry points, by ordinal.
namespace ordinal {
// The enum is unnamed and unscoped, so ordinal::socket converts to unsigned without a cast. Each
// block counts up by one from its first value: socket is 23, gethostname is 57 and WSACleanup is
// 116, and the numbers between blocks have no name here.
enum : unsigned {
    accept = 1,
    bind,
    closesocket,
    connect,
    getpeername,
    getsockname,
    getsockopt,
    htonl,
    htons,
    inet_addr,
    inet_ntoa,
    ioctlsocket,
    listen,
    ntohl,
    ntohs,
    recv,
    recvfrom,
    select,
    send,
    sendto,
    setsockopt,
    shutdown,
    socket,
    gethostbyaddr = 51,
    gethostbyname,
    getprotobyname,
    getprotobynumber,
    getservbyname,
    getservbyport,
    gethostname,
    WSAAsyncSelect = 101,
    WSAAsyncGetHostByAddr,
    WSAAsyncGetHostByName,
    WSAAsyncGetProtoByNumber,
    WSAAsyncGetProtoByName,
    WSAAsyncGetServByPort,
    WSAAsyncGetServByName,
    WSACancelAsyncRequest,
    WSASetBlockingHook,
    WSAUnhookBlockingHook,
    WSAGetLastError,
    WSASetLastError,
    WSACancelBlockingCall,
    WSAIsBlocking,
    WSAStartup,
    WSACleanup,
};
} // namespace ordinal

// The signatures of the entry points.
namespace fn {
using accept = SOCKET (*)(SOCKET s, sockaddr *addr, int *addrlen);
using bind = int (*)(SOCKET s, const sockaddr *name, int namelen);
using closesocket = int (*)(SOCKET s);
using connect = int (*)(SOCKET s, const sockaddr *name, int namelen);
using getpeername = int (*)(SOCKET s, sockaddr *name, int *namelen);
using getsockname = int (*)(SOCKET s, sockaddr *name, int *namelen);
using getsockopt = int (*)(SOCKET s, int level, int optname, char *optval, int *optlen);
using htonl = u_long (*)(u_long hostlong);
using htons = u_short (*)(u_short hostshort);
using inet_addr = u_long (*)(const char *cp);
using inet_ntoa = char *(*)(in_addr in);
using ioctlsocket = int (*)(SOCKET s, long cmd, u_long *argp);
using listen = int (*)(SOCKET s, int backlog);
using ntohl = u_long (*)(u_long netlong);
using ntohs = u_short (*)(u_short netshort);
using recv = int (*)(SOCKET s, char *buf, int len, int flags);
using recvfrom = int (*)(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen);
using select = int (*)(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, const timeval *timeout);
using send = int (*)(SOCKET s, const char *buf, int len, int flags);
using sendto = int (*)(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen);
using setsockopt = int (*)(SOCKET s, int level, int optname, const char *optval, int optlen);
using shutdown = int (*)(SOCKET s, int how);
using socket = SOCKET (*)(int af, int type, int protocol);
using gethostbyaddr = hostent *(*)(const char *addr, int len, int type);
using gethostbyname = hostent *(*)(const char *name);
using getprotobyname = protoent *(*)(const char *name);
using getprotobynumber = protoent *(*)(int number);
using getservbyname = servent *(*)(const char *name, const char *proto);
using getservbyport = servent *(*)(int port, const char *proto);
using gethostname = int (*)(char *name, int namelen);
using WSAAsyncSelect = int (*)(SOCKET s, HWND hWnd, u_int wMsg, long lEvent);
using WSAAsyncGetHostByAddr = HANDLE (*)(HWND hWnd, u_int wMsg, const char *addr, int len, int type, char *buf,
                                         int buflen);
using WSAAsyncGetHostByName = HANDLE (*)(HWND hWnd, u_int wMsg, const char *name, char *buf, int buflen);
using WSAAsyncGetProtoByNumber = HANDLE (*)(HWND hWnd, u_int wMsg, int number, char *buf, int buflen);
using WSAAsyncGetProtoByName = HANDLE (*)(HWND hWnd, u_int wMsg, const char *name, char *buf, int buflen);
using WSAAsyncGetServByPort = HANDLE (*)(HWND hWnd, u_int wMsg, int port, const char *proto, char *buf, int buflen);
using WSAAsyncGetServByName = HANDLE (*)(HWND hWnd, u_int wMsg, const char *name, const char *proto, char *buf,
                                         int buflen);
using WSACancelAsyncRequest = int (*)(HANDLE hAsyncTaskHandle);
using WSASetBlockingHook = BLOCKINGHOOK (*)(BLOCKINGHOOK lpBlockFunc);
using WSAUnhookBlockingHook = int (*)();
using WSAGetLastError = int (*)();
using WSASetLastError = void (*)(int iError);
using WSACancelBlockingCall = int (*)();
using WSAIsBlocking = BOOL (*)();
using WSAStartup = int (*)(WORD wVersionRequired, WSADATA *lpWSAData);
using WSACleanup = int (*)();
} // namespace fn

} // namespace winsock
