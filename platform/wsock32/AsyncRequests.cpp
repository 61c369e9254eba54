#include "platform/wsock32/AsyncRequests.h"

#include "platform/PostedAnswer.h"

#include <system_error>

using namespace winsock;

AsyncRequests::~AsyncRequests()
{
    cancelAll();
}

HANDLE AsyncRequests::start(HWND window, UINT message, char *buffer, int bufferLength, Work work)
{
    std::unique_lock lock(m_mutex);
    reapFinished(lock);
    const HANDLE handle = m_lastHandle + 1;
    auto answer = std::make_shared<PostedAnswer>(window, message, handle, buffer, static_cast<std::size_t>(bufferLength));
    Request request{answer, {}, false};
    try {
        request.worker = std::jthread([this, handle, answer, work = std::move(work)](std::stop_token stop) {
            run(handle, *answer, work, stop);
        });
    } catch (const std::system_error &) {
        return 0; // no thread to run the request on
    }
    m_lastHandle = handle;
    m_requests.emplace(handle, std::move(request));
    return handle;
}

void AsyncRequests::run(HANDLE handle, PostedAnswer &answer, const Work &work, std::stop_token stop)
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
    std::lock_guard lock(m_mutex);
    if (const auto it = m_requests.find(handle); it != m_requests.end())
        it->second.finished = true;
}

int AsyncRequests::cancel(HANDLE handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_requests.find(handle);
    if (it == m_requests.end())
        return WSAEINVAL;
    if (!it->second.answer->cancel())
        return WSAEALREADY;
    it->second.worker.request_stop();
    return 0;
}

void AsyncRequests::cancelAll()
{
    std::map<HANDLE, Request> requests;
    {
        std::lock_guard lock(m_mutex);
        requests.swap(m_requests);
    }
    for (auto &[handle, request] : requests) {
        request.answer->cancel();
        request.worker.request_stop();
    }
    // The workers are joined here, outside the lock that they take when they finish.
    requests.clear();
}

void AsyncRequests::reapFinished(std::unique_lock<std::mutex> &)
{
    // A finished worker takes the lock no more, so joining it under the lock is safe. A request
    // stays until its answer was delivered or cancelled and another request starts, so that
    // cancel can tell an answered request from an unknown one until then.
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        const bool done = it->second.finished && it->second.answer->settled();
        it = done ? m_requests.erase(it) : std::next(it);
    }
}
