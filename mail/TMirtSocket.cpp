/*
 * Drives one IPv4 TCP connection through a Windows Sockets 1.1 library loaded at run time, with
 * every result coming back as a message to a hidden window. LoadWinsock binds the library and
 * StartWinsock starts it, loading the default library first if none is loaded. CreateSocket,
 * SetAddress or LookupHost, SetPort and Connect then open the connection. handleMessage turns
 * lookup, socket and timer messages into the On… events. StartTimeout arms a countdown of
 * one-second ticks; at zero it closes everything and fires OnTimeout. m_lastError holds the result
 * of the latest call.
 */
#include "mail/TMirtSocket.h"

#include "mail/WinsockEntryPoints.h"

#include <QPointer>

#include <cstring>

using namespace winsock;

// A call into the sockets library through the process-wide table.
#define WINSOCK(name) entry<fn::name>(ordinal::name)

namespace {

constexpr const char *defaultLibraryName = "WSOCK32.DLL";
constexpr std::size_t maxLibraryNameLength = 255;
constexpr WORD requestedVersion = 0x0101; // 1.1
// These are the events that Connect asks WSAAsyncSelect to post as SocketNotifyMessage.
constexpr long notifiedEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;
constexpr UINT_PTR countdownTimerId = 1;
// Each WM_TIMER tick is one second, so m_countdown counts seconds.
constexpr UINT countdownTickMs = 1000;

// A NUL-terminated text in a fixed field, which may lack its NUL when full.
template <std::size_t size>
std::string fieldText(const char (&field)[size])
{
    // strnlen stops at the end of the field, so a char[4] holding "abcd" with no NUL gives exactly
    // "abcd".
    return std::string(field, strnlen(field, size));
}

} // namespace

TMirtSocket::TMirtSocket(QObject *owner)
    : QObject(owner)
{
    m_remoteAddress.sin_family = AF_INET;
    // The window's procedure calls back into this object, so the destructor destroys the window
    // before anything else.
    m_window = createHiddenWindow(
        [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) { return handleMessage(message, wParam, lParam); });
}

TMirtSocket::~TMirtSocket()
{
    destroyHiddenWindow(m_window);
    m_window = 0;
    UnloadWinsock();
}

bool TMirtSocket::LoadWinsock(const std::string &libraryName)
{
    // Loading again replaces the library this component loaded before.
    UnloadWinsock();
    const std::string fileName = libraryName.empty() ? defaultLibraryName : libraryName.substr(0, maxLibraryNameLength);
    // The first call only reads the current mode. The second stops the system from showing a
    // dialog when the file is missing, and the mode is restored afterwards.
    const UINT oldMode = SetErrorMode(0);
    SetErrorMode(SEM_NOOPENFILEERRORBOX);
    const HMODULE library = LoadLibraryA(fileName.c_str());
    SetErrorMode(oldMode);
    if (library < 32)
        return false;
    // If the shared table cannot bind this library's entry points, the library is freed again and
    // m_loaded stays false.
    if (!WinsockEntryPoints::bind(library)) {
        FreeLibrary(library);
        return false;
    }
    m_library = library;
    m_loaded = true;
    return true;
}

std::string TMirtSocket::DefaultLibraryFile()
{
    return moduleFilePath(defaultLibraryName);
}

bool TMirtSocket::StartWinsock()
{
    if (m_winsockStarted)
        return true;
    if (!m_loaded)
        LoadWinsock({});
    // WSAStartup returns 0 on success. Only then are the description, status and socket limit
    // copied out of the startup record.
    if (m_loaded && WINSOCK(WSAStartup)(requestedVersion, &m_startupRecord) == 0) {
        m_winsockStarted = true;
        m_description = fieldText(m_startupRecord.szDescription);
        m_systemStatus = fieldText(m_startupRecord.szSystemStatus);
        m_maxSockets = static_cast<std::int16_t>(m_startupRecord.iMaxSockets);
    }
    return m_winsockStarted;
}

void TMirtSocket::StopWinsock()
{
    if (!m_winsockStarted)
        return;
    // The connection and a pending lookup end with the library's use.
    Close();
    m_winsockStarted = false;
    // The flag is cleared before WSACleanup, so a later StartWinsock calls WSAStartup again.
    WINSOCK(WSACleanup)();
}

void TMirtSocket::UnloadWinsock()
{
    if (m_winsockStarted)
        StopWinsock();
    if (m_loaded) {
        // The shared table is told while the library is still loaded, before FreeLibrary unloads
        // it.
        WinsockEntryPoints::released(m_library);
        FreeLibrary(m_library);
        m_library = 0;
        m_loaded = false;
    }
}

void TMirtSocket::CreateSocket()
{
    // An open socket is kept, so calling this twice creates only one socket.
    if (m_socket != INVALID_SOCKET)
        return;
    if (!libraryLoaded())
        return;
    m_socket = WINSOCK(socket)(AF_INET, SOCK_STREAM, 0);
    if (m_socket == INVALID_SOCKET)
        takeLastError(false);
    else
        m_lastError = 0;
}

void TMirtSocket::SetAddress(const std::string &address)
{
    if (!libraryLoaded())
        return;
    // Text that is too long is not cut, because that would name a different address. It gives
    // INADDR_NONE instead.
    if (address.size() > MaxAddressTextLength) {
        m_remoteAddress.sin_addr.s_addr = INADDR_NONE;
        return;
    }
    // The buffer is one byte longer than the copy and starts zeroed, so inet_addr always reads a
    // terminated string.
    char text[MaxAddressTextLength + 1] = {};
    address.copy(text, MaxAddressTextLength);
    m_remoteAddress.sin_addr.s_addr = WINSOCK(inet_addr)(text);
}

void TMirtSocket::SetPort(std::uint16_t port)
{
    if (!libraryLoaded())
        return;
    m_remoteAddress.sin_port = WINSOCK(htons)(port);
}

void TMirtSocket::LookupHost(const std::string &hostName)
{
    // While one lookup is pending, a second call does nothing and leaves m_lastError as it was.
    if (m_pendingLookup != 0)
        return;
    if (hostName.size() > MaxHostNameLength) {
        // No host has such a name here; cutting it would look up another host.
        m_lastError = WSAHOST_NOT_FOUND;
        return;
    }
    if (!libraryLoaded())
        return;
    // Zeroing first means no tail of an earlier, longer name survives the copy.
    std::memset(m_hostName, 0, sizeof m_hostName);
    hostName.copy(m_hostName, MaxHostNameLength);
    // The result is written later into m_hostEntry and announced as LookupDoneMessage. A handle of
    // 0 means the request was not started.
    m_pendingLookup = WINSOCK(WSAAsyncGetHostByName)(m_window, LookupDoneMessage, m_hostName, m_hostEntry,
                                                     sizeof m_hostEntry);
    if (m_pendingLookup == 0)
        takeLastError(false);
    else
        m_lastError = 0;
    if (m_lastError == 0)
        StartTimeout(m_timeoutArp);
}

void TMirtSocket::UseLookupAddress()
{
    // This takes whatever lookupDone last stored. A failed lookup leaves the previous address in
    // place.
    m_remoteAddress.sin_addr.s_addr = m_lookedUpAddress;
}

std::string TMirtSocket::AddressText() const
{
    if (!m_loaded)
        return {};
    const char *text = WINSOCK(inet_ntoa)(m_remoteAddress.sin_addr);
    return text ? text : "";
}

void TMirtSocket::Connect()
{
    if (!libraryLoaded())
        return;
    // Asynchronous select makes connect return WSAEWOULDBLOCK while it is in progress.
    // takeLastError(true) clears that, so the connect countdown still starts.
    WINSOCK(WSAAsyncSelect)(m_socket, m_window, SocketNotifyMessage, notifiedEvents);
    if (WINSOCK(connect)(m_socket, reinterpret_cast<const sockaddr *>(&m_remoteAddress), sizeof m_remoteAddress) != 0)
        takeLastError(true);
    if (m_lastError == 0)
        StartTimeout(m_timeoutConnect);
}

void TMirtSocket::Close()
{
    // Cancelling the request means its LookupDoneMessage never arrives.
    if (m_pendingLookup != 0) {
        if (m_loaded)
            WINSOCK(WSACancelAsyncRequest)(m_pendingLookup);
        m_pendingLookup = 0;
    }
    stopTimeout();
    if (m_socket != INVALID_SOCKET) {
        // Without the library the socket is gone with it already.
        if (m_loaded) {
            if (WINSOCK(closesocket)(m_socket) == 0)
                m_lastError = 0;
            else
                takeLastError(false);
        }
        m_socket = INVALID_SOCKET;
        m_connected = false;
    }
}

std::int32_t TMirtSocket::SendBuffer(const char *data, std::int32_t length)
{
    if (!libraryLoaded())
        return 0;
    // send may take fewer bytes than length. The count taken is returned, and 0 means none was
    // taken: either the send would block (the error is cleared) or it failed (the error is kept).
    const int sent = WINSOCK(send)(m_socket, data, length, 0);
    if (sent > 0) {
        m_lastError = 0;
        return sent;
    }
    if (sent == SOCKET_ERROR)
        takeLastError(true);
    return 0;
}

std::int32_t TMirtSocket::ReceiveBuffer(char *buffer, std::int32_t capacity)
{
    if (!libraryLoaded())
        return 0;
    // A graceful close by the peer (recv gives 0) also returns 0, and leaves m_lastError
    // unchanged.
    const int received = WINSOCK(recv)(m_socket, buffer, capacity, 0);
    if (received > 0) {
        m_lastError = 0;
        return received;
    }
    if (received == SOCKET_ERROR)
        takeLastError(true);
    return 0;
}

std::string TMirtSocket::LocalHostName()
{
    if (!libraryLoaded())
        return {};
    char name[256] = {};
    // The limit of 255 leaves the last byte of the zeroed buffer as NUL.
    if (WINSOCK(gethostname)(name, 255) != 0) {
        takeLastError(false);
        return {};
    }
    m_lastError = 0;
    return fieldText(name);
}

// Neither query is an operation that fails: a name or an address the system does not give is
// reported as none, and LastError stays clear.
std::string TMirtSocket::fullyQualifiedHostName()
{
    std::string name = LocalHostName();
    // A name without a dot is resolved to the host's canonical name. The result counts only if it
    // has a dot: "pc" becomes "pc.example.org", or "" if it stays "pc".
    if (!name.empty() && name.find('.') == std::string::npos) {
        const hostent *host = WINSOCK(gethostbyname)(name.c_str());
        name = host && host->h_name ? host->h_name : "";
    }
    m_lastError = 0;
    return name.find('.') != std::string::npos ? name : std::string();
}

std::string TMirtSocket::localAddressText()
{
    if (!libraryLoaded() || !socketOpen())
        return {};
    sockaddr_in local{};
    int length = sizeof local;
    // For a connected socket, getsockname gives the local address the system chose for it.
    const bool known = WINSOCK(getsockname)(m_socket, reinterpret_cast<sockaddr *>(&local), &length) == 0;
    const char *text = known ? WINSOCK(inet_ntoa)(local.sin_addr) : nullptr;
    m_lastError = 0;
    return text ? text : "";
}

void TMirtSocket::DoLookupDone()
{
    fire(OnLookupDone);
}

LRESULT TMirtSocket::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Any message above SocketNotifyMessage goes to OnMessage when one is set. The handler returns
    // its result in record.result.
    if (message > SocketNotifyMessage && OnMessage) {
        WindowMessage record{message, wParam, lParam, 0};
        const TMessageEvent handler = OnMessage; // see fire()
        handler(record);
        return record.result;
    }
    switch (message) {
    case LookupDoneMessage:
        lookupDone(lParam);
        return 0;
    case SocketNotifyMessage:
        socketNotified(wParam, lParam);
        return 0;
    case WM_TIMER:
        countDown();
        return 0;
    // Returning 1 lets the system session end.
    case WM_QUERYENDSESSION:
        return 1;
    default:
        return DefWindowProcA(m_window, message, wParam, lParam);
    }
}

void TMirtSocket::lookupDone(LPARAM lParam)
{
    stopTimeout();
    // WSAGETASYNCERROR takes the lookup's error out of lParam, with 0 meaning success.
    m_lastError = WSAGETASYNCERROR(lParam);
    if (m_lastError == 0) {
        // The entry's pointers point into m_hostEntry itself.
        hostent entry;
        std::memcpy(&entry, m_hostEntry, sizeof entry);
        const char *firstAddress = nullptr;
        if (entry.h_addr_list)
            std::memcpy(static_cast<void *>(&firstAddress), static_cast<const void *>(entry.h_addr_list),
                        sizeof firstAddress);
        if (firstAddress)
            std::memcpy(&m_lookedUpAddress, firstAddress, sizeof m_lookedUpAddress);
        else
            m_lastError = WSANO_DATA; // a name without an IPv4 address
    }
    // The handle is cleared before DoLookupDone, so the handler can start another lookup at once.
    m_pendingLookup = 0;
    DoLookupDone();
}

void TMirtSocket::socketNotified(WPARAM wParam, LPARAM lParam)
{
    // A notification still queued for a socket closed since is no news about this one.
    if (wParam != m_socket || m_socket == INVALID_SOCKET)
        return;
    // Any event on the socket ends the running countdown, so a connect limit lasts only until the
    // first notification.
    stopTimeout();
    m_lastError = WSAGETSELECTERROR(lParam);
    switch (WSAGETSELECTEVENT(lParam)) {
    case FD_READ:
        fire(OnRead);
        break;
    case FD_WRITE:
        fire(OnWrite);
        break;
    case FD_ACCEPT:
        fire(OnAccept);
        break;
    case FD_CONNECT:
        m_connected = true;
        fire(OnConnect);
        break;
    case FD_CLOSE: {
        // The handler may reopen the socket. The socket is closed and forgotten here only if the
        // one that closed is still current.
        const SOCKET closed = m_socket;
        const QPointer<TMirtSocket> alive(this);
        fire(OnDisconnect);
        // The handler may have closed the socket, opened another, or destroyed the component.
        if (!alive || m_socket != closed)
            return;
        if (m_connected)
            WINSOCK(closesocket)(m_socket);
        m_connected = false;
        m_socket = INVALID_SOCKET;
        break;
    }
    default:
        break;
    }
}

void TMirtSocket::countDown()
{
    // StartTimeout(30) fires on the 30th tick.
    if (--m_countdown > 0)
        return;
    // The socket and timer are closed first, so OnTimeout runs on a component that has already
    // stopped.
    Close();
    fire(OnTimeout);
}

void TMirtSocket::StartTimeout(std::int32_t seconds)
{
    stopTimeout();
    // No countdown for 0, nor for a negative limit, which no countdown could reach.
    if (seconds <= 0)
        return;
    m_countdown = seconds;
    // A timer with the same id on the same window replaces the old one, and stopTimeout has
    // already cleared its handle.
    m_timer = SetTimer(m_window, countdownTimerId, countdownTickMs);
}

void TMirtSocket::stopTimeout()
{
    if (m_timer != 0)
        KillTimer(m_window, m_timer);
    m_timer = 0;
}

template <typename Function>
Function TMirtSocket::entry(unsigned ordinal) const
{
    // Components that loaded other libraries may have bound the shared table since; this
    // component calls only into the library it holds.
    if (!WinsockEntryPoints::boundTo(m_library))
        WinsockEntryPoints::bind(m_library);
    // The table is shared by every component in the process, so the function is looked up again on
    // each call.
    return WinsockEntryPoints::get<Function>(ordinal);
}

void TMirtSocket::fire(const TNotifyEvent &event)
{
    // A copy runs, so that a handler that destroys the component (and the event with it)
    // keeps running on a live closure.
    if (const TNotifyEvent handler = event)
        handler(this);
}

bool TMirtSocket::libraryLoaded()
{
    if (!m_loaded)
        m_lastError = WSANOTINITIALISED;
    return m_loaded;
}

void TMirtSocket::takeLastError(bool wouldBlockIsNoError)
{
    const int error = WINSOCK(WSAGetLastError)();
    // With wouldBlockIsNoError set, a call that would block on an asynchronous socket counts as
    // success. This is so for connect, send and recv.
    m_lastError = static_cast<std::uint16_t>(wouldBlockIsNoError && error == WSAEWOULDBLOCK ? 0 : error);
}
