#pragma once

#include "config/FileSave.h"

#include <memory>
#include <string>
#include <string_view>

// The one handle through which config.txt is read and written, open only inside one operation.
//
// Reading follows the file's text conventions: CR ends a line and one LF directly after it is
// skipped (a lone LF is part of the line), byte 26 (Ctrl-Z) ends the file, and reading past
// the end yields empty lines. A file with no CR at all (before a Ctrl-Z) was written by a tool
// that ends lines with LF alone: there LF ends a line. Reading is buffered, so a lookup that
// finds its key early reads only the start of a large file.
//
// Writing goes through FileSave: a failed save leaves the previous file as it was.
//
// Every failure raises IoError.
class ConfigFile {
public:
    static constexpr const char *fileName = "config.txt";

    // path: another file of the same format (the window's unsaved settings for a check).
    explicit ConfigFile(std::string path = fileName);
    ~ConfigFile();
    ConfigFile(const ConfigFile &) = delete;
    ConfigFile &operator=(const ConfigFile &) = delete;

    void OpenConfigRead();
    void OpenConfigWrite();
    // After writing: puts what was written in the place of the old file.
    void CloseConfig();

    bool atEnd();
    std::string readLine();
    // Writes text and CR LF.
    void writeLine(std::string_view text);

private:
    enum class Mode { Closed, Reading, Writing };
    // Decided by the first line: CR, unless the file has none.
    enum class LineEnd { Undecided, CarriageReturn, LineFeed };
    bool fillBuffer();
    // Appends to line up to the next end byte (dropped) or the end of the file; returns
    // whether the end byte was found.
    bool readUpTo(char end, std::string &line);
    void skipLineFeed();

    std::string m_path;
    Mode m_mode = Mode::Closed;
    int m_fd = -1; // reading
    std::unique_ptr<FileSave> m_save; // writing

    // Read buffer
    std::string m_buffer;
    size_t m_pos = 0;
    bool m_sawEnd = false;
    LineEnd m_lineEnd = LineEnd::Undecided;
};
