#pragma once

#include <cstdint>

// A file opened for reading, kept only when it is a regular file. The open does not wait: a
// FIFO in the file's place would otherwise hold the caller up until something writes to it.
struct RegularFile {
    int fd = -1; // read-only and close-on-exec; -1 when the file was refused
    std::uint64_t size = 0;
    int openError = 0; // errno of an open that failed; 0 when the file is no regular file

    explicit operator bool() const { return fd >= 0; }
};

RegularFile openRegularFile(const char *path);
