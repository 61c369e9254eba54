#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

// While it lives, no file of this process may grow past the given size, as on a full disk: a
// write past it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::size_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct sigaction m_previousAction{};
    rlimit m_previousLimit{};
};
