#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

// An attachment file that cannot be carried whole: it cannot be opened or read, it is not a
// regular file, or it changed its size while it was read. The writer stops, and the send
// reports Attachment_Failed. The message names the file and says what is wrong with it.
class AttachmentFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An attachment file open for reading as bytes, read as it was when it was opened: exactly
// size() bytes. Only a regular file is opened, and opening never waits (a FIFO without a
// writer would hold a plain open for ever); a pipe, a device or a directory has no size to
// carry and no end to wait for. A file that turns out shorter or longer than size() raises
// AttachmentFileError where that shows, so that no part goes out incomplete as if it were
// whole. Closed when the object goes.
class AttachmentFile {
public:
    // What one read takes from the file at most.
    static constexpr std::size_t bufferSize = 1 << 16;

    explicit AttachmentFile(const std::string &path);
    ~AttachmentFile();
    AttachmentFile(const AttachmentFile &) = delete;
    AttachmentFile &operator=(const AttachmentFile &) = delete;

    // The size when the file was opened.
    std::size_t size() const { return m_size; }

    // Up to `count` bytes; fewer only at the end. At the end: 0, once the file was found to end
    // there.
    std::size_t readSome(unsigned char *buffer, std::size_t count);

    // Exactly `count` bytes.
    void read(unsigned char *buffer, std::size_t count);

    // Raises unless the file ends after the size() bytes read.
    void expectEnd();

private:
    [[noreturn]] void cannotRead() const;
    [[noreturn]] void changed(const char *how) const;

    std::string m_path;
    std::FILE *m_file = nullptr;
    std::size_t m_size = 0;
    std::size_t m_done = 0; // bytes read so far
};
