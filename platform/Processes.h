#pragma once

#include <QString>
#include <QtGlobal>

// Whether a process with this id runs on this machine (one of another user counts too).
bool processRuns(qint64 pid);

// The folder that holds the running program's file (links resolved), found without a
// QCoreApplication; empty when the system does not say.
QString runningProgramDirectory();
