#include "platform/wsock32/AsyncRequests.h"

#include "platform/PostedAnswer.h"
#include "platform/wsock32/WinsockLibrary.h"

#include <mutex>
#include <system_error>
#include <thread>

using namespace winsock;

AsyncRequests::~AsyncRequests()
{
    cancelAll();
}

HANDLE AsyncRequests::start(HWND window, UINT message, char *buffer, int bufferLength, Work work)
{
    // A worker runs the library's code; once one has started, unloading the library would
    // pull that code from under it.
    WinsockLibrary::keepLoaded();
    std::lock_guard lock(m_table->mutex);
    reapFinished(*m_table);
    const HANDLE handle = m_table->lastHandle + 1;
    auto answer = std::make_shared<PostedAnswer>(window, message, handle, buffer,
                                                 static_cast<std::size_t>(bufferLength));
    Request request{answer, {}, false};
    try {
        std::thread([table = m_table, handle, answer, work = std::move(work), stop = request.stop.get_token()] {
            run(table, handle, *answer, work, stop);
        }).detach();
    } catch (const std::system_error &) {
        return 0; // no thread to run the request on
    }
    m_table->lastHandle = handle;
    m_table->requests.emplace(handle, std::move(request));
    return handle;
}

void AsyncRequests::run(const std::shared_ptr<Table> &table, HANDLE handle, PostedAnswer &answer, const Work &work,
                        std::stop_token stop)
{
    Result result = work(reinterpret_cast<std::uintptr_t>(answer.buffer()), stop);
    const std::size_t length = result.entry.size();
    if (result.error == 0 && length > answer.capacity()) {
        result.error = WSAENOBUFS;
        result.entry.clear();
    }
    // The low word is the length the entry takes: what the buffer needs, when it is too small.
    // An answer that cannot be posted (the window is gone) is wanted by nobody.
    if (stop.stop_requested()
        || !answer.post(WSAMAKEASYNCREPLY(static_cast<WORD>(length), static_cast<WORD>(result.error)),
                        result.error == 0 ? std::move(result.entry) : std::vector<char>{}))
        answer.cancel();
    std::lock_guard lock(table->mutex);
    if (const auto it = table->requests.find(handle); it != table->requests.end())
        it->second.finished = true;
}

int AsyncRequests::cancel(HANDLE handle)
{
    std::lock_guard lock(m_table->mutex);
    const auto it = m_table->requests.find(handle);
    if (it == m_table->requests.end())
        return WSAEINVAL;
    if (!it->second.answer->cancel())
        return WSAEALREADY;
    it->second.stop.request_stop();
    return 0;
}

void AsyncRequests::cancelAll()
{
    std::lock_guard lock(m_table->mutex);
    for (auto &[handle, request] : m_table->requests) {
        request.answer->cancel();
        request.stop.request_stop();
    }
    m_table->requests.clear();
}

void AsyncRequests::reapFinished(Table &table)
{
    // A request stays until its answer was delivered or cancelled and another request starts,
    // so that cancel can tell an answered request from an unknown one until then.
    for (auto it = table.requests.begin(); it != table.requests.end();) {
        const bool done = it->second.finished && it->second.answer->settled();
        it = done ? table.requests.erase(it) : std::next(it);
    }
}
