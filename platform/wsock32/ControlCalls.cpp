// Entry points 101 and 108 to 116: notifications, start-up, errors and blocking control.

#include "platform/wsock32/EntryPoints.h"

#include "platform/Messaging.h"
#include "platform/wsock32/AsyncSelection.h"
#include "platform/wsock32/BlockingCall.h"
#include "platform/wsock32/CallSupport.h"
#include "platform/wsock32/Socket.h"
#include "platform/wsock32/WinsockLibrary.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>

using namespace CallSupport;

namespace {

// A WORD version keeps the major number in the low byte: 0x0101 is 1.1, 0x0001 is 1.0.
constexpr WORD supportedVersion = 0x0101; // 1.1: minor version in the high byte
constexpr char description[] = "Windows Sockets 1.1 on POSIX sockets";
constexpr char systemStatus[] = "Running";
constexpr unsigned short largestUdpDatagram = 65507;
constexpr unsigned short largestSocketCount = 32767; // the field's 15 bits

// As many sockets as the process may open descriptors, within largestSocketCount.
unsigned short maxSockets()
{
    // A failed query or an unlimited descriptor limit gives the largest count the field holds; a
    // limit of 1024 gives 1024, one of 100000 gives 32767.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return largestSocketCount;
    return static_cast<unsigned short>(std::min<rlim_t>(limit.rlim_cur, largestSocketCount));
}

} // namespace

namespace wsock32 {

int WSAAsyncSelect(SOCKET s, HWND hWnd, u_int wMsg, long lEvent)
{
    const auto socket = socketFor(s);
    if (!socket)
        return winsock::SOCKET_ERROR;
    // Any bit outside the six FD_ events fails the whole call before the old registration is
    // touched.
    if (lEvent
        & ~(winsock::FD_READ | winsock::FD_WRITE | winsock::FD_OOB | winsock::FD_ACCEPT | winsock::FD_CONNECT
            | winsock::FD_CLOSE))
        return fail(WSAEINVAL);
    // The notifications are watched on the window's thread, so the window must exist.
    QThread *const thread = lEvent != 0 ? windowThread(hWnd) : nullptr;
    // Only a non-empty registration needs the window's thread; lEvent 0 just drops the
    // registration.
    if (lEvent != 0 && !thread)
        return fail(WSAEINVAL);
    // A new registration replaces the old one; the socket becomes non-blocking either way.
    socket->setSelection(nullptr);
    // The old registration is dropped before the new one is made, so a failure below leaves the
    // socket with none, yet non-blocking.
    socket->setBlocking(false);
    if (lEvent == 0)
        return 0;
    auto selection = std::make_unique<AsyncSelection>(*socket, hWnd, thread, wMsg, lEvent);
    // watching() false means no descriptor was left to watch with; the socket then keeps no
    // registration.
    if (!selection->watching())
        return fail(WSAENOBUFS);
    socket->setSelection(std::move(selection));
    return 0;
}

int WSACancelAsyncRequest(HANDLE hAsyncTaskHandle)
{
    if (!ready())
        return winsock::SOCKET_ERROR;
    // The request table answers 0 or the Windows Sockets error for the handle.
    const int error = WinsockLibrary::instance().requests().cancel(hAsyncTaskHandle);
    return error == 0 ? 0 : fail(error);
}

BLOCKINGHOOK WSASetBlockingHook(BLOCKINGHOOK lpBlockFunc)
{
    if (!ready())
        return nullptr;
    if (!lpBlockFunc)
        return fail(WSAEFAULT), nullptr;
    // The previous hook is returned so the caller can put it back later.
    return BlockingCall::setHook(lpBlockFunc);
}

int WSAUnhookBlockingHook()
{
    if (!ready())
        return winsock::SOCKET_ERROR;
    BlockingCall::restoreDefaultHook();
    return 0;
}

int WSAGetLastError()
{
    return WinsockLibrary::lastError();
}

void WSASetLastError(int iError)
{
    WinsockLibrary::setLastError(iError);
}

int WSACancelBlockingCall()
{
    // Unlike ready(), only the not-initialised state is checked; cancel() itself answers WSAEINVAL
    // when no blocking call is running on this thread.
    if (WinsockLibrary::instance().readiness() == WSANOTINITIALISED)
        return fail(WSANOTINITIALISED);
    const int error = BlockingCall::cancel();
    return error == 0 ? 0 : fail(error);
}

BOOL WSAIsBlocking()
{
    // Reports only the calling thread's blocking call.
    return BlockingCall::inProgress();
}

int WSAStartup(WORD wVersionRequired, WSADATA *lpWSAData)
{
    const int major = wVersionRequired & 0xFF;
    const int minor = wVersionRequired >> 8;
    // Any version from 1.1 up is accepted and answered with 1.1: 0x0002 passes, 0x0001 fails.
    // WSAStartup returns its error directly instead of through fail().
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    if (!lpWSAData)
        return WSAEFAULT;
    *lpWSAData = {};
    lpWSAData->wVersion = supportedVersion;
    lpWSAData->wHighVersion = supportedVersion;
    // sizeof counts the terminating null, so both strings arrive terminated.
    std::memcpy(lpWSAData->szDescription, description, sizeof description);
    std::memcpy(lpWSAData->szSystemStatus, systemStatus, sizeof systemStatus);
    lpWSAData->iMaxSockets = maxSockets();
    lpWSAData->iMaxUdpDg = largestUdpDatagram;
    // The library is started only after both checks have passed and lpWSAData is filled.
    WinsockLibrary::instance().startup();
    return 0;
}

int WSACleanup()
{
    // Cleanup is refused while this thread is inside a blocking call.
    if (BlockingCall::inProgress())
        return fail(WSAEINPROGRESS);
    // A false cleanup() is reported as WSANOTINITIALISED.
    return WinsockLibrary::instance().cleanup() ? 0 : fail(WSANOTINITIALISED);
}

} // namespace wsock32
