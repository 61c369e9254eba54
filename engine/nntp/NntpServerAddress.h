#pragma once

#include <QString>

#include <cstdint>

// Where the news client connects: the host, its port, and whether TLS starts with the first
// byte (engine/NewsServerAddress.h reads it from a server text).
struct NntpServerAddress {
    QString host;
    std::uint16_t port = 119;
    bool tls = false;
};
