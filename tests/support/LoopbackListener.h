#pragma once

#include <cstdint>

// A TCP socket listening on 127.0.0.1, for the scripted servers, the benchmark's mail sink and
// its link: on `port`, or on an ephemeral one when `port` is 0. The socket is close-on-exec and
// may be bound again at once after an earlier listener on the port has ended.
struct LoopbackListener {
    int fd = -1;
    std::uint16_t port = 0; // the port it listens on, the ephemeral one included
};

// Throws std::runtime_error, naming the call that failed and why, when it cannot listen.
LoopbackListener listenOnLoopback(std::uint16_t port = 0, int backlog = 16);
