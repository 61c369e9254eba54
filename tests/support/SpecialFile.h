#pragma once

#include <filesystem>

// Things that can stand where a program expects a regular file.
enum class SpecialFile {
    Directory,
    Fifo,
    Socket, // a Unix domain socket's name, with nothing listening
    Device, // a character device like /dev/null, made where the path says (root only)
};

// Makes one at path. Returns false when the system does not let this process make it (a
// device node needs root); throws when it fails otherwise.
bool makeSpecialFile(const std::filesystem::path &path, SpecialFile kind);

// Whether path is such a thing, of that kind (not followed when it is a link).
bool isSpecialFile(const std::filesystem::path &path, SpecialFile kind);
