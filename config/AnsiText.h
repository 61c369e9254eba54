#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// The system keeps its text as 8-bit Windows-1252 bytes. These convert at the boundary to Qt's
// strings; every byte maps to one character and back, so a byte string survives a round trip.
QString fromAnsi(std::string_view bytes);

// None when the text holds a character that Windows-1252 cannot represent.
std::optional<std::string> toAnsi(const QString &text);

// For text that must be written whatever it holds (a log line, a mail of an article): a
// character Windows-1252 cannot represent becomes "?", never the encoder's own substitute,
// Ctrl-Z, which ends a file for the readers of this system's text files.
std::string toAnsiReplacing(const QString &text);

// Equality as the user's locale sees it with letter case ignored (used to find a term to remove).
bool sameTextIgnoringCase(std::string_view a, std::string_view b);
