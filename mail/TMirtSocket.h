#pragma once

#include "platform/Messaging.h"
#include "platform/Modules.h"
#include "platform/WinSock.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

// An event: called with the component that raises it; an unassigned one is skipped.
using TNotifyEvent = std::function<void(QObject *Sender)>;
// Receives the window messages numbered above WM_USER + 1, and may set their result.
using TMessageEvent = std::function<void(WindowMessage &Message)>;

// A non-visual component that gives one outgoing IPv4 TCP connection to the object built on
// it. It loads the sockets library itself at run time and binds it by ordinal, looks host
// names up asynchronously, connects without blocking, and turns the library's notifications,
// which arrive as messages on a hidden window of its own, into events. A countdown of whole
// seconds guards the lookup and the connect.
//
// Every operation records its outcome in LastError (a Windows Sockets error number; 0 for none
// and for "would block"); nothing is thrown. The component belongs to the thread that created
// it, and its events run from that thread's event loop.
class TMirtSocket : public QObject {
public:
    // The window messages of the component's hidden window.
    static constexpr UINT LookupDoneMessage = WM_USER; // a host name lookup ended
    static constexpr UINT SocketNotifyMessage = WM_USER + 1; // a socket notification
    // The longest host name LookupHost takes, and the longest address text SetAddress takes.
    static constexpr std::size_t MaxHostNameLength = 63;
    static constexpr std::size_t MaxAddressTextLength = 31;

    explicit TMirtSocket(QObject *owner);
    ~TMirtSocket() override;

    // Queries
    bool Connected() const { return m_connected; }
    bool WinsockStarted() const { return m_winsockStarted; }
    const std::string &Description() const { return m_description; }
    const std::string &SystemStatus() const { return m_systemStatus; }
    std::int32_t MaxSockets() const { return m_maxSockets; }
    std::uint16_t LastError() const { return m_lastError; }
    std::int32_t TimeoutConnect() const { return m_timeoutConnect; }
    void setTimeoutConnect(std::int32_t seconds) { m_timeoutConnect = seconds; }
    std::int32_t TimeoutArp() const { return m_timeoutArp; }
    void setTimeoutArp(std::int32_t seconds) { m_timeoutArp = seconds; }
    // The hidden window, for messages of the object built on the component.
    HWND windowHandle() const { return m_window; }
    bool socketOpen() const { return m_socket != winsock::INVALID_SOCKET; }

    // The sockets library. An empty name means "WSOCK32.DLL"; a longer name than 255
    // characters is cut to its first 255.
    bool LoadWinsock(const std::string &libraryName);
    // The file that an empty name ("WSOCK32.DLL") loads: a path, or the bare file name when no
    // module folder holds it. A message that the library cannot be started names it.
    static std::string DefaultLibraryFile();
    bool StartWinsock();
    void StopWinsock();
    void UnloadWinsock();

    // The connection
    void CreateSocket();
    // A dotted address; a text longer than 31 characters is no address (INADDR_NONE).
    void SetAddress(const std::string &address);
    void SetPort(std::uint16_t port);
    // A host name longer than 63 characters is refused with WSAHOST_NOT_FOUND.
    void LookupHost(const std::string &hostName);
    void UseLookupAddress();
    std::string AddressText() const;
    void Connect();
    void Close();
    std::int32_t SendBuffer(const char *data, std::int32_t length);
    std::int32_t ReceiveBuffer(char *buffer, std::int32_t capacity);
    std::string LocalHostName();
    // This machine's fully qualified name: LocalHostName when it has a domain, else the name
    // the host database gives for it when that has one; empty when the system knows none.
    std::string fullyQualifiedHostName();
    // This end of the connection as a dotted address; empty when there is no connection.
    std::string localAddressText();

    // Events
    TMessageEvent OnMessage;
    TNotifyEvent OnLookupDone;
    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnect;
    TNotifyEvent OnTimeout;
    TNotifyEvent OnRead;
    TNotifyEvent OnWrite;
    TNotifyEvent OnAccept;

protected:
    // Called when a host name lookup has ended, with LastError telling how; fires OnLookupDone.
    virtual void DoLookupDone();

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void lookupDone(LPARAM lParam);
    void socketNotified(WPARAM wParam, LPARAM lParam);
    void countDown();
    void StartTimeout(std::int32_t seconds);
    void stopTimeout();
    void fire(const TNotifyEvent &event);
    // An entry point of this component's library, by ordinal.
    template <typename Function>
    Function entry(unsigned ordinal) const;
    // Whether the library is loaded; LastError says WSANOTINITIALISED when it is not.
    bool libraryLoaded();
    // LastError from the library's last error, with "would block" as 0.
    void takeLastError(bool wouldBlockIsNoError);

    // Window and socket
    HWND m_window = 0;
    winsock::SOCKET m_socket = winsock::INVALID_SOCKET;
    winsock::sockaddr_in m_remoteAddress{};
    bool m_connected = false;

    // Sockets library
    HMODULE m_library = 0;
    bool m_loaded = false;
    bool m_winsockStarted = false;
    std::string m_description;
    std::string m_systemStatus;
    std::int32_t m_maxSockets = 0;
    winsock::WSADATA m_startupRecord{};

    // Host name lookup
    alignas(winsock::hostent) char m_hostEntry[winsock::MAXGETHOSTSTRUCT] = {};
    std::uint32_t m_lookedUpAddress = 0; // network byte order
    winsock::HANDLE m_pendingLookup = 0;
    char m_hostName[MaxHostNameLength + 1] = {};

    // Countdown
    std::int32_t m_timeoutConnect = 0;
    std::int32_t m_timeoutArp = 0;
    std::int32_t m_countdown = 0;
    UINT_PTR m_timer = 0;

    std::uint16_t m_lastError = 0;
};
