#include "platform/Processes.h"

#include <QFileInfo>

#include <cerrno>
#include <csignal>

bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    // Signal 0 checks only that the process exists; EPERM: it does, and belongs to another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QString runningProgramDirectory()
{
    // Linux names the program's file by this link.
    const QFileInfo program(QStringLiteral("/proc/self/exe"));
    const QString file = program.canonicalFilePath();
    return file.isEmpty() ? QString() : QFileInfo(file).path();
}
