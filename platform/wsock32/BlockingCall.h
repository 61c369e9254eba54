#pragma once

#include "platform/WinSock.h"

#include <poll.h>

#include <vector>

// What a blocking call does while it waits: Windows Sockets 1.1 runs the thread's blocking
// hook over and over, and the hook may end the call with WSACancelBlockingCall. A thread has
// at most one blocking call in progress.
namespace BlockingCall {

// Waits until one of the descriptors is ready, or timeoutMs has passed (-1: no limit).
// Returns the number of ready descriptors (0 on time-out), or a Windows Sockets error number
// negated: -WSAEINTR when the call was cancelled.
int wait(std::vector<pollfd> &descriptors, int timeoutMs);

bool inProgress();
winsock::BLOCKINGHOOK setHook(winsock::BLOCKINGHOOK hook);
void restoreDefaultHook();
// 0, or WSAEINVAL when no blocking call is in progress.
int cancel();

} // namespace BlockingCall
