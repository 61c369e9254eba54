/*
 * Starts a helper server with pipes on its standard input and output, and reads its first output
 * line to learn its port. The write end of the input pipe stays open as `m_control`; `stop` closes
 * it, sends SIGTERM and waits, and a port of 0 makes the constructor stop the process and throw.
 */
#include "bench/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

ServerProcess::ServerProcess(const std::vector<std::string> &command)
{
    int toServer[2];
    int fromServer[2];
    // Close-on-exec, so that a second server started later holds no end of this one's pipes.
    if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toServer[1]);
    posix_spawn_file_actions_addclose(&actions, fromServer[0]);
    std::vector<char *> argv;
    for (const std::string &part : command)
        argv.push_back(const_cast<char *>(part.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    m_control = toServer[1];
    std::string line;
    char c = 0;
    // A failed spawn or an early end of output leaves `line` empty, so the port check below
    // rejects it.
    while (spawned == 0 && ::read(fromServer[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(fromServer[0]);
    const std::size_t digits = line.find_last_not_of("0123456789");
    m_port = digits + 1 < line.size() ? std::stoi(line.substr(digits + 1)) : 0;
    if (m_port == 0) {
        stop();
        throw std::runtime_error(command[0] + " did not start");
    }
}

ServerProcess::~ServerProcess()
{
    stop();
}

void ServerProcess::stop()
{
    // Zero marks an ended process, so the destructor's call after a failed start does nothing.
    if (m_pid == 0)
        return;
    ::close(m_control);
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = 0;
}
