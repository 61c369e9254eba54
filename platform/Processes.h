#pragma once

#include <QtGlobal>

// Whether a process with this id runs on this machine (one of another user counts too).
bool processRuns(qint64 pid);
