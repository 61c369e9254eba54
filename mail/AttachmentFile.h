#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

// An attachment file that cannot be opened or read: the writer stops, the send reports
// Attachment_Failed and goes on with the next attachment.
class AttachmentFileError : public std::runtime_error {
public:
    explicit AttachmentFileError(const std::string &path)
        : std::runtime_error("cannot read " + path)
    {
    }
};

// An attachment file open for reading as bytes; a failure to open or read it raises
// AttachmentFileError. Closed when the object goes.
class AttachmentFile {
public:
    explicit AttachmentFile(const std::string &path);
    ~AttachmentFile();
    AttachmentFile(const AttachmentFile &) = delete;
    AttachmentFile &operator=(const AttachmentFile &) = delete;

    std::size_t size() const;

    // Up to `count` bytes; fewer only at the end of the file.
    std::size_t readSome(unsigned char *buffer, std::size_t count);

    // Exactly `count` bytes.
    void read(unsigned char *buffer, std::size_t count);

private:
    std::string m_path;
    std::FILE *m_file;
};
