#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A benchmark's helper server started as a process of its own (smtp_sink, link_proxy): its
// first line of output names the port it listens on (its last number). The process is ended
// (its standard input closed, then SIGTERM) and waited for when this object goes.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string> &command);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    int port() const { return m_port; }

private:
    void stop();

    pid_t m_pid = 0;
    int m_control = -1;
    int m_port = 0;
};
