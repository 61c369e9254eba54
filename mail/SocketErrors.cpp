/*
 * Translates a Windows Sockets error number into the error code and text that the mail component
 * reports, through one switch with no state. Several numbers share one result: faults in how a
 * call was made all report as Internal_Error, and the four lookup failures report as
 * Address_Resolution_Error. Any number not listed gives Unknown_Error.
 */
#include "mail/SocketErrors.h"

#include "platform/WinSock.h"

MappedSocketError mapSocketError(int socketError)
{
    using namespace winsock;
    // Windows Sockets 1.1 error numbers, grouped by the code the component reports for them.
    switch (socketError) {
    case WSANOTINITIALISED:
        return {SendMailError::Winsock_Not_Initialized, "Winsock not initialized"};
    case WSAENETDOWN:
        return {SendMailError::Network_Down, "Network down"};
    // The session also reports a server text that names no host through this entry, so that case
    // reads the same as a refused connect.
    case WSAEACCES:
        return {SendMailError::Invalid_Address, "Invalid address specified"};
    // These numbers come from calls made on a wrong socket or in a wrong state, not from the
    // network or the server, so they share one internal report.
    case WSAEINTR:
    case WSAEFAULT:
    case WSAEINVAL:
    case WSAEINPROGRESS:
    case WSAENOTSOCK:
    case WSAEMSGSIZE:
    case WSAEOPNOTSUPP:
    case WSAEAFNOSUPPORT:
    case WSAEADDRINUSE:
    case WSAEISCONN:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
        return {SendMailError::Internal_Error, "Unexpected internal error in component"};
    case WSAENETRESET:
    case WSAENOBUFS:
        return {SendMailError::General_Winsock_Error, "General Winsock Error"};
    case WSAECONNABORTED:
        return {SendMailError::Connection_Aborted, "Connection aborted due to timeout or other failure"};
    case WSAECONNRESET:
        return {SendMailError::Connection_Reset, "Connection reset by remote side"};
    case WSAETIMEDOUT:
        return {SendMailError::Timeout, "timeout"};
    case WSAEMFILE:
        return {SendMailError::Out_Of_Sockets, "Out of sockets"};
    case WSAENETUNREACH:
        return {SendMailError::Network_Unreachable, "Network unreachable"};
    case WSAEADDRNOTAVAIL:
        return {SendMailError::Address_Not_Available, "Address not available"};
    case WSAECONNREFUSED:
        return {SendMailError::Connection_Refused, "Connection Refused"};
    // A temporary lookup failure (WSATRY_AGAIN) reports the same as a name with no record, so a
    // caller cannot tell them apart by code.
    case WSAHOST_NOT_FOUND:
    case WSATRY_AGAIN:
    case WSANO_RECOVERY:
    case WSANO_DATA:
        return {SendMailError::Address_Resolution_Error, "Address resolution error"};
    case WSAEHOSTUNREACH:
        return {SendMailError::Host_Unreachable, "Host Unreachable"};
    // Any number not listed above, including one from a newer library, ends up here.
    default:
        return {SendMailError::Unknown_Error, "Unknown Error"};
    }
}
