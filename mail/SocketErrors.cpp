#include "mail/SocketErrors.h"

MappedSocketError mapSocketError(int socketError)
{
    // Windows Sockets 1.1 error numbers, grouped by the code the component reports for them.
    switch (socketError) {
    case 10093: // WSANOTINITIALISED
        return {SendMailError::Winsock_Not_Initialized, "Winsock not initialized"};
    case 10050: // WSAENETDOWN
        return {SendMailError::Network_Down, "Network down"};
    case 10013: // WSAEACCES
        return {SendMailError::Invalid_Address, "Invalid address specified"};
    case 10004: // WSAEINTR
    case 10014: // WSAEFAULT
    case 10022: // WSAEINVAL
    case 10036: // WSAEINPROGRESS
    case 10038: // WSAENOTSOCK
    case 10040: // WSAEMSGSIZE
    case 10045: // WSAEOPNOTSUPP
    case 10047: // WSAEAFNOSUPPORT
    case 10048: // WSAEADDRINUSE
    case 10056: // WSAEISCONN
    case 10057: // WSAENOTCONN
    case 10058: // WSAESHUTDOWN
        return {SendMailError::Internal_Error, "Unexpected internal error in component"};
    case 10052: // WSAENETRESET
    case 10055: // WSAENOBUFS
        return {SendMailError::General_Winsock_Error, "General Winsock Error"};
    case 10053: // WSAECONNABORTED
        return {SendMailError::Connection_Aborted, "Connection aborted due to timeout or other failure"};
    case 10054: // WSAECONNRESET
        return {SendMailError::Connection_Reset, "Connection reset by remote side"};
    case 10060: // WSAETIMEDOUT
        return {SendMailError::Timeout, "timeout"};
    case 10024: // WSAEMFILE
        return {SendMailError::Out_Of_Sockets, "Out of sockets"};
    case 10051: // WSAENETUNREACH
        return {SendMailError::Network_Unreachable, "Network unreachable"};
    case 10049: // WSAEADDRNOTAVAIL
        return {SendMailError::Address_Not_Available, "Address not available"};
    case 10061: // WSAECONNREFUSED
        return {SendMailError::Connection_Refused, "Connection Refused"};
    case 11001: // WSAHOST_NOT_FOUND
    case 11002: // WSATRY_AGAIN
    case 11003: // WSANO_RECOVERY
    case 11004: // WSANO_DATA
        return {SendMailError::Address_Resolution_Error, "Address resolution error"};
    case 10065: // WSAEHOSTUNREACH
        return {SendMailError::Host_Unreachable, "Host Unreachable"};
    default:
        return {SendMailError::Unknown_Error, "Unknown Error"};
    }
}
