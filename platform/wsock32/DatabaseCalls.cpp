// Entry points 51 to 57 and 102 to 107: the network databases, blocking and asynchronous.

#include "platform/wsock32/EntryPoints.h"

#include "platform/wsock32/CallSupport.h"
#include "platform/wsock32/EntryLayout.h"
#include "platform/wsock32/ErrorNumbers.h"
#include "platform/wsock32/HostLookup.h"
#include "platform/wsock32/NetworkDatabase.h"
#include "platform/wsock32/WinsockLibrary.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

using namespace CallSupport;

namespace {

// The entry a blocking lookup returns lives here until the thread's next lookup.
constexpr std::size_t entryRoom = 8 * winsock::MAXGETHOSTSTRUCT;
// One buffer per thread, aligned for any entry structure and eight times MAXGETHOSTSTRUCT long. A
// blocking lookup's answer points into it, so the thread's next lookup overwrites the previous
// answer, while other threads keep theirs.
alignas(std::max_align_t) thread_local char threadEntry[entryRoom];

// Lays a record out for a buffer (EntryLayout.h).
template <typename Record>
using LayOut = std::vector<char> (*)(Record record, std::uintptr_t base, std::size_t capacity);

// Lays a found record out in the thread's entry buffer and returns it, or records the error.
template <typename Entry, typename Record>
Entry *blockingAnswer(int error, const Record &record, LayOut<Record> layOut)
{
    if (error != 0)
        return fail(error), nullptr;
    // Laying out against threadEntry's own address makes every pointer inside the bytes valid once
    // they are copied there. The layout already cuts aliases and addresses to fit entryRoom, so
    // bytes still longer mean that even the name and first address do not fit; that fails with
    // WSANO_RECOVERY.
    const std::vector<char> bytes = layOut(record, reinterpret_cast<std::uintptr_t>(threadEntry), entryRoom);
    if (bytes.size() > entryRoom)
        return fail(winsock::WSANO_RECOVERY), nullptr;
    std::memcpy(threadEntry, bytes.data(), bytes.size());
    return reinterpret_cast<Entry *>(threadEntry);
}

std::optional<Ipv4Address> addressOf(const char *addr, int len, int type)
{
    // Only a 4-byte Internet address is accepted: a len of 16 fails with WSAEFAULT, and a type
    // other than afInet fails with WSAEAFNOSUPPORT.
    if (!addr || len != 4)
        return fail(winsock::WSAEFAULT), std::nullopt;
    if (type != winsock::number::afInet)
        return fail(winsock::WSAEAFNOSUPPORT), std::nullopt;
    Ipv4Address address;
    std::memcpy(address.data(), addr, 4);
    return address;
}

// Starts an asynchronous request whose worker finds a record with lookup and lays it out.
template <typename Record>
winsock::HANDLE startRequest(HWND window, UINT message, char *buf, int buflen,
                             std::function<int(Record &, std::stop_token)> lookup, LayOut<Record> layOut)
{
    if (!ready())
        return 0;
    // A buflen of 0 passes here; the worker then lays the entry out for a capacity of 0, leaving
    // out all it may.
    if (!buf || buflen < 0)
        return fail(winsock::WSAEFAULT), 0;
    // The worker gets base, the address its bytes will have, and a stop token; it runs lookup and
    // lays the record out for buflen bytes. The entry can still come back longer than buflen, and
    // its length is then the room the caller needs.
    const winsock::HANDLE handle = WinsockLibrary::instance().requests().start(
        window, message, buf, buflen,
        [lookup = std::move(lookup), layOut, capacity = std::size_t(buflen)](std::uintptr_t base,
                                                                             std::stop_token stop) {
            Record record;
            AsyncRequests::Result result;
            // Only a successful lookup is laid out; a failed one carries just its error.
            result.error = lookup(record, stop);
            if (result.error == 0)
                result.entry = layOut(std::move(record), base, capacity);
            return result;
        });
    // A handle of 0 means the request could not be started.
    if (handle == 0)
        fail(winsock::WSAENOBUFS);
    return handle;
}

} // namespace

namespace wsock32 {

hostent *gethostbyaddr(const char *addr, int len, int type)
{
    if (!ready())
        return nullptr;
    const std::optional<Ipv4Address> address = addressOf(addr, len, type);
    if (!address)
        return nullptr;
    HostRecord record;
    const int error = lookUpHostByAddress(*address, record);
    // The lookup fills record; blockingAnswer turns a non-zero error into a null return with the
    // error recorded, or else into the laid-out entry.
    return blockingAnswer<hostent>(error, record, layOutHostEntry);
}

hostent *gethostbyname(const char *name)
{
    if (!ready())
        return nullptr;
    if (!name)
        return fail(WSAEFAULT), nullptr;
    HostRecord record;
    // A default stop_token is never stopped, so a blocking lookup runs to its end.
    const int error = lookUpHostByName(name, record, std::stop_token{});
    return blockingAnswer<hostent>(error, record, layOutHostEntry);
}

protoent *getprotobyname(const char *name)
{
    if (!ready())
        return nullptr;
    if (!name)
        return fail(WSAEFAULT), nullptr;
    ProtocolRecord record;
    const int error = lookUpProtocolByName(name, record);
    return blockingAnswer<protoent>(error, record, layOutProtocolEntry);
}

protoent *getprotobynumber(int number)
{
    if (!ready())
        return nullptr;
    ProtocolRecord record;
    const int error = lookUpProtocolByNumber(number, record);
    return blockingAnswer<protoent>(error, record, layOutProtocolEntry);
}

servent *getservbyname(const char *name, const char *proto)
{
    if (!ready())
        return nullptr;
    if (!name)
        return fail(WSAEFAULT), nullptr;
    ServiceRecord record;
    const int error = lookUpServiceByName(name, proto, record);
    // proto may be null and is passed on as it is.
    return blockingAnswer<servent>(error, record, layOutServiceEntry);
}

servent *getservbyport(int port, const char *proto)
{
    if (!ready())
        return nullptr;
    ServiceRecord record;
    // The port is cut to 16 bits as given, with no byte swap: 0x15000 becomes 0x5000.
    const int error = lookUpServiceByPort(static_cast<std::uint16_t>(port), proto, record);
    return blockingAnswer<servent>(error, record, layOutServiceEntry);
}

int gethostname(char *name, int namelen)
{
    if (!ready())
        return winsock::SOCKET_ERROR;
    char host[256] = {};
    // host is zero-filled and gethostname may write only 255 of its bytes, so host stays
    // terminated even when the name is cut.
    if (::gethostname(host, sizeof host - 1) != 0)
        return fail(wsaErrorFromErrno(errno));
    // The caller's room must hold the name and its null: a name of 5 characters needs a namelen of
    // 6 or more. The host name is read before this check.
    if (!name || namelen < 0 || std::strlen(host) + 1 > static_cast<std::size_t>(namelen))
        return fail(WSAEFAULT);
    std::memcpy(name, host, std::strlen(host) + 1);
    return 0;
}

HANDLE WSAAsyncGetHostByAddr(HWND hWnd, u_int wMsg, const char *addr, int len, int type, char *buf, int buflen)
{
    if (!ready())
        return 0;
    const std::optional<Ipv4Address> address = addressOf(addr, len, type);
    if (!address)
        return 0;
    // The address was checked before the request starts and is captured by value.
    return startRequest<HostRecord>(
        hWnd, wMsg, buf, buflen,
        [address = *address](HostRecord &record, std::stop_token) { return lookUpHostByAddress(address, record); },
        layOutHostEntry);
}

HANDLE WSAAsyncGetHostByName(HWND hWnd, u_int wMsg, const char *name, char *buf, int buflen)
{
    if (!name)
        return fail(WSAEFAULT), 0;
    return startRequest<HostRecord>(
        hWnd, wMsg, buf, buflen,
        [name = std::string(name)](HostRecord &record, std::stop_token stop) {
            // Only this worker passes on the stop token, so cancelling a name request can end its
            // lookup early; the other workers ignore theirs and run to the end.
            return lookUpHostByName(name, record, stop);
        },
        layOutHostEntry);
}

HANDLE WSAAsyncGetProtoByNumber(HWND hWnd, u_int wMsg, int number, char *buf, int buflen)
{
    return startRequest<ProtocolRecord>(
        hWnd, wMsg, buf, buflen,
        [number](ProtocolRecord &record, std::stop_token) { return lookUpProtocolByNumber(number, record); },
        layOutProtocolEntry);
}

HANDLE WSAAsyncGetProtoByName(HWND hWnd, u_int wMsg, const char *name, char *buf, int buflen)
{
    if (!name)
        return fail(WSAEFAULT), 0;
    return startRequest<ProtocolRecord>(
        hWnd, wMsg, buf, buflen,
        [name = std::string(name)](ProtocolRecord &record, std::stop_token) {
            return lookUpProtocolByName(name, record);
        },
        layOutProtocolEntry);
}

HANDLE WSAAsyncGetServByPort(HWND hWnd, u_int wMsg, int port, const char *proto, char *buf, int buflen)
{
    // A null proto stays null in the worker instead of becoming an empty string; a given one is
    // copied, like the name.
    const std::optional<std::string> protocol = proto ? std::optional<std::string>(proto) : std::nullopt;
    return startRequest<ServiceRecord>(
        hWnd, wMsg, buf, buflen,
        [port, protocol](ServiceRecord &record, std::stop_token) {
            return lookUpServiceByPort(static_cast<std::uint16_t>(port), protocol ? protocol->c_str() : nullptr,
                                       record);
        },
        layOutServiceEntry);
}

HANDLE WSAAsyncGetServByName(HWND hWnd, u_int wMsg, const char *name, const char *proto, char *buf, int buflen)
{
    if (!name)
        return fail(WSAEFAULT), 0;
    const std::optional<std::string> protocol = proto ? std::optional<std::string>(proto) : std::nullopt;
    return startRequest<ServiceRecord>(
        hWnd, wMsg, buf, buflen,
        [name = std::string(name), protocol](ServiceRecord &record, std::stop_token) {
            // The optional is turned back into a pointer only inside the worker, where the copied
            // string lives.
            return lookUpServiceByName(name, protocol ? protocol->c_str() : nullptr, record);
        },
        layOutServiceEntry);
}

} // namespace wsock32
