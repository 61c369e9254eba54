#pragma once

#include <QtGlobal>

#include <string>

// Every readable byte of a running process's memory, read through /proc, for tests that look
// for a secret a program should have wiped. Regions larger than a program of this kind ever
// fills are the sanitizers' shadow memory, reserved by the terabyte, and are passed over.
std::string processMemory(qint64 pid);
