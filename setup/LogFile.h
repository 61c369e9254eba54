#pragma once

#include <QString>

#include <stdexcept>

// The filter engine's log, logfile.txt in the working directory, as the log view shows it.
namespace LogFile {

inline constexpr const char *fileName = "logfile.txt";

// The most the log view holds. A log of this size has some hundred thousand lines; a larger
// one is better read with a tool made for large files.
inline constexpr qint64 capacityBytes = 8 * 1024 * 1024;

// The log cannot be shown: it cannot be opened, or it is larger than the view's capacity.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole log decoded from Windows-1252, with its line ends (CR LF, CR or LF) as line breaks.
QString readText();

} // namespace LogFile
