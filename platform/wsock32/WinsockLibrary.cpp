/*
 * Holds the process-wide state behind one static instance: a startup count guarded by a mutex, the
 * socket table and the asynchronous requests. cleanup tears down sockets and requests only when
 * the count reaches zero, and the destructor does the same at exit. The last error lives in a
 * thread-local, so each thread sees only its own.
 */
#include "platform/wsock32/WinsockLibrary.h"

#include "platform/wsock32/BlockingCall.h"
#include "platform/wsock32/Socket.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// Per thread, so one thread's failure never overwrites the error another thread is about to read.
thread_local int threadLastError = 0;

} // namespace

WinsockLibrary &WinsockLibrary::instance()
{
    static WinsockLibrary library;
    return library;
}

WinsockLibrary::~WinsockLibrary()
{
    shutDownEverything();
}

void WinsockLibrary::startup()
{
    std::lock_guard lock(m_mutex);
    ++m_startups;
}

bool WinsockLibrary::cleanup()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_startups == 0)
            return false;
        if (--m_startups > 0)
            return true;
    }
    // Only the call that brings the count to zero gets here: after two startups, the first cleanup
    // returns true at once and the second closes everything.
    shutDownEverything();
    return true;
}

int WinsockLibrary::readiness()
{
    std::lock_guard lock(m_mutex);
    if (m_startups == 0)
        return winsock::WSANOTINITIALISED;
    return BlockingCall::inProgress() ? winsock::WSAEINPROGRESS : 0;
}

void WinsockLibrary::shutDownEverything()
{
    m_requests.cancelAll();
    // The returned sockets are dropped at once, which releases the table's references to them.
    m_sockets.takeAll();
}

int WinsockLibrary::lastError()
{
    return threadLastError;
}

void WinsockLibrary::setLastError(int error)
{
    threadLastError = error;
}

void WinsockLibrary::keepLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        // dladdr finds the file that holds this function; reopening it with RTLD_NODELETE pins it
        // against unloading, and RTLD_NOLOAD keeps the call from loading it if it is not already
        // loaded.
        if (dladdr(reinterpret_cast<const void *>(&WinsockLibrary::keepLoaded), &info) && info.dli_fname)
            dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}
