// The library's export table: its 46 entry points by the ordinals of Windows Sockets 1.1.

#include "platform/ModuleExports.h"

#include "platform/wsock32/EntryPoints.h"

namespace {

// Casts any function pointer to FARPROC so that entry points with different signatures fit one
// column; a caller must cast it back to the right signature before calling it.
template <typename Function>
FARPROC entry(Function function)
{
    return reinterpret_cast<FARPROC>(function);
}

} // namespace

// Each row pairs the ordinal from winsock::ordinal with the name as a string and the wsock32
// function of that same name, so the three are written once and cannot drift apart.
#define EXPORT(name) {winsock::ordinal::name, #name, entry(&wsock32::name)}

// C linkage and default visibility keep the symbol's plain, unmangled name visible outside the
// library; the null row after the last entry closes the table.
extern "C" __attribute__((visibility("default"))) const ExportEntry vorpaExportTable[] = {
    EXPORT(accept),
    EXPORT(bind),
    EXPORT(closesocket),
    EXPORT(connect),
    EXPORT(getpeername),
    EXPORT(getsockname),
    EXPORT(getsockopt),
    EXPORT(htonl),
    EXPORT(htons),
    EXPORT(inet_addr),
    EXPORT(inet_ntoa),
    EXPORT(ioctlsocket),
    EXPORT(listen),
    EXPORT(ntohl),
    EXPORT(ntohs),
    EXPORT(recv),
    EXPORT(recvfrom),
    EXPORT(select),
    EXPORT(send),
    EXPORT(sendto),
    EXPORT(setsockopt),
    EXPORT(shutdown),
    EXPORT(socket),
    EXPORT(gethostbyaddr),
    EXPORT(gethostbyname),
    EXPORT(getprotobyname),
    EXPORT(getprotobynumber),
    EXPORT(getservbyname),
    EXPORT(getservbyport),
    EXPORT(gethostname),
    EXPORT(WSAAsyncSelect),
    EXPORT(WSAAsyncGetHostByAddr),
    EXPORT(WSAAsyncGetHostByName),
    EXPORT(WSAAsyncGetProtoByNumber),
    EXPORT(WSAAsyncGetProtoByName),
    EXPORT(WSAAsyncGetServByPort),
    EXPORT(WSAAsyncGetServByName),
    EXPORT(WSACancelAsyncRequest),
    EXPORT(WSASetBlockingHook),
    EXPORT(WSAUnhookBlockingHook),
    EXPORT(WSAGetLastError),
    EXPORT(WSASetLastError),
    EXPORT(WSACancelBlockingCall),
    EXPORT(WSAIsBlocking),
    EXPORT(WSAStartup),
    EXPORT(WSACleanup),
    {0, nullptr, nullptr},
};
