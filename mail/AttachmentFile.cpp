/*
 * Reads an attachment as exactly the size recorded when it was opened. The constructor opens only
 * a regular file and wraps its descriptor in a fully buffered stream, and readSome caps each read
 * at the bytes still owed. Once that count is reached, the next nonempty read checks for an extra
 * byte. Every mismatch or read error leaves through AttachmentFileError.
 */
#include "mail/AttachmentFile.h"

#include "platform/RegularFile.h"

#include <algorithm>

#include <unistd.h>

AttachmentFile::AttachmentFile(const std::string &path)
    : m_path(path)
{
    const RegularFile file = openRegularFile(path.c_str());
    // An openError of 0 marks a path that is not a regular file, as opposed to a failed open.
    if (!file) {
        if (file.openError == 0)
            throw AttachmentFileError(path + " is not a regular file");
        cannotRead();
    }
    m_file = ::fdopen(file.fd, "rb");
    // No stream owns the descriptor yet, so it is closed by hand before the throw.
    if (!m_file) {
        ::close(file.fd);
        cannotRead();
    }
    m_size = std::size_t(file.size);
    std::setvbuf(m_file, nullptr, _IOFBF, bufferSize);
}

AttachmentFile::~AttachmentFile()
{
    std::fclose(m_file);
}

void AttachmentFile::cannotRead() const
{
    throw AttachmentFileError("cannot read " + m_path);
}

void AttachmentFile::changed(const char *how) const
{
    throw AttachmentFileError(m_path + " became " + how + " while it was sent");
}

std::size_t AttachmentFile::readSome(unsigned char *buffer, std::size_t count)
{
    const std::size_t wanted = std::min(count, m_size - m_done);
    if (wanted == 0) {
        // With size 10 and 10 bytes read, readSome(buf, 4) finds wanted 0 and checks that the file
        // really ends; readSome(buf, 0) skips that check.
        if (count > 0)
            expectEnd();
        return 0;
    }
    const std::size_t got = std::fread(buffer, 1, wanted, m_file);
    if (got < wanted && std::ferror(m_file))
        cannotRead();
    if (got < wanted)
        changed("shorter");
    m_done += got;
    return got;
}

void AttachmentFile::read(unsigned char *buffer, std::size_t count)
{
    if (readSome(buffer, count) != count)
        changed("shorter");
}

void AttachmentFile::expectEnd()
{
    unsigned char extra = 0;
    if (std::fread(&extra, 1, 1, m_file) != 0)
        changed("longer");
    if (std::ferror(m_file))
        cannotRead();
}
