#pragma once

#include <QString>

#include <string>

// A widget's text as the system keeps it, in Windows-1252. The window's fields refuse other
// characters as they are typed; should one arrive all the same, UnstorableTextError refuses the
// text rather than change it.
std::string ansiText(const QString &text);
