#pragma once

#include <QString>

// Starts a program the way the desktop's shell does when the user opens it: with no arguments,
// in the given working directory (the current one when empty), and without waiting for it.
//
// The program is looked for as a user would look for it: a name holding a '/' is a path taken
// from the working directory; a bare name is first looked for in the working directory (with
// its exact letter case, then in any letter case, as names are written for platforms that
// ignore case), then along PATH. Only a regular file that may be executed counts.
//
// Returns whether the program could be started.
bool startProgram(const QString &program, const QString &workingDirectory);
