#pragma once

#include <QString>

// The filter engine vorpa-filter, for the modes the window runs as a child process: the one
// beside this program, the one in the build tree's engine folder, then the one along PATH.
// Empty when there is none.
QString engineProgram();
