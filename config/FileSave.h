#pragma once

#include "durable/DurableFile.h"

#include <string>
#include <string_view>

// Puts a new content in the place of config.txt as DurableFile does (durable/DurableFile.h),
// rewriting it in place where no new file can stand in for it, and raises every failure as
// IoError: a file that is not a regular file or that may not be written is refused before
// anything is written ("File access denied"); the old content stays on any failure.
class FileSave {
public:
    // Decides how to save over name (the file, or a link to it) and opens what it writes to.
    explicit FileSave(const std::string &name);
    FileSave(const FileSave &) = delete;
    FileSave &operator=(const FileSave &) = delete;

    void write(std::string_view bytes);
    // Puts the content written in the file's place.
    void commit();

    // The name prefix of the new files beside name; what follows it is random.
    static std::string newFilePrefix(const std::string &name);

private:
    // Raises the file's failure, if any.
    void raiseFailure() const;

    DurableFile m_file;
};
