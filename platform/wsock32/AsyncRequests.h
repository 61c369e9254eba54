#pragma once

#include "platform/WinSock.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

class PostedAnswer;

// The asynchronous database requests (WSAAsyncGetHostByName and its kin). Each runs on a
// worker thread of its own and answers with a posted message whose wParam is the request's
// handle and whose lParam is WSAMAKEASYNCREPLY(buffer length, error); the entry reaches the
// caller's buffer just before the message is delivered (PostedAnswer).
//
// Workers are never waited for: a resolver may block for as long as its name servers take,
// and cancelling or cleaning up must not. A worker that nobody wants any more runs to its end
// on its own, touching only the state it shares with the requests, and the library stays
// loaded for it once it has started one.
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
    // Cancels every request; returns at once, whatever the workers are doing.
    void cancelAll();

private:
    struct Request {
        std::shared_ptr<PostedAnswer> answer;
        std::stop_source stop;
        bool finished = false;
    };
    // What the requests and their workers share; a worker keeps it alive until it ends.
    struct Table {
        std::mutex mutex;
        std::map<winsock::HANDLE, Request> requests;
        winsock::HANDLE lastHandle = 0;
    };
    static void run(const std::shared_ptr<Table> &table, winsock::HANDLE handle, PostedAnswer &answer,
                    const Work &work, std::stop_token stop);
    static void reapFinished(Table &table);

    std::shared_ptr<Table> m_table = std::make_shared<Table>();
};
