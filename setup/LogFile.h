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
// end, when given, receives the offset in the file just after what was read.
QString readText(qint64 *end = nullptr);

// What the engine wrote to the log after an offset, as far as its last whole line.
struct Appended {
    // The lines, decoded as readText does; empty when there is no new whole line.
    QString text;
    // The offset just after them, where the next read begins.
    qint64 end = 0;
    // The log is shorter than the offset: it was begun anew, and text is all of it.
    bool restarted = false;
};

// The whole lines written to the log after offset (which readText or a former read gave). A
// line still being written is left for a later read, so that a reader showing the text never
// shows part of a line. Throws Error when the log cannot be opened.
Appended readAppended(qint64 offset);

} // namespace LogFile
