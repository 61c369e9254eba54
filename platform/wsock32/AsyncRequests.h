#pragma once

#include "platform/WinSock.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class PostedAnswer;

// The asynchronous database requests (WSAAsyncGetHostByName and its kin). Each runs on a
// worker thread of its own and answers with a posted message whose wParam is the request's
// handle and whose lParam is WSAMAKEASYNCREPLY(buffer length, error); the entry reaches the
// caller's buffer just before the message is delivered (PostedAnswer).
class AsyncRequests {
public:
    struct Result {
        int error = 0;
        // The entry laid out for the caller's buffer, when error is 0
        std::vector<char> entry;
    };
    // Runs on the worker; base is the address of the caller's buffer.
    using Work = std::function<Result(std::uintptr_t base, std::stop_token stop)>;

    ~AsyncRequests();

    // The request's handle, or 0 when no worker could be started.
    winsock::HANDLE start(HWND window, UINT message, char *buffer, int bufferLength, Work work);
    // 0, WSAEALREADY when the answer was delivered already, WSAEINVAL for an unknown handle.
    // After it no answer arrives.
    int cancel(winsock::HANDLE handle);
    // Cancels every request and waits for the workers.
    void cancelAll();

private:
    struct Request {
        std::shared_ptr<PostedAnswer> answer;
        std::jthread worker;
        bool finished = false;
    };
    void run(winsock::HANDLE handle, PostedAnswer &answer, const Work &work, std::stop_token stop);
    void reapFinished(std::unique_lock<std::mutex> &lock);

    std::mutex m_mutex;
    std::map<winsock::HANDLE, Request> m_requests;
    winsock::HANDLE m_lastHandle = 0;
};
