#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

// What is not a regular file, for tables of attachments that must be refused: each row makes
// its path in the working directory (a TempDir) when asked and returns it.
struct NonRegularFile {
    const char *name;
    std::function<std::string()> make;
};

inline std::vector<NonRegularFile> nonRegularFiles()
{
    return {
        {"endless_device", [] { return std::string("/dev/zero"); }},
        {"fifo_without_writer",
         [] {
             ::mkfifo("fifo", 0600);
             return std::string("fifo");
         }},
        {"directory", [] { return std::string("."); }},
    };
}
