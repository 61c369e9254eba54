#include "mail/AttachmentFile.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AttachmentFile::AttachmentFile(const std::string &path)
    : m_path(path)
{
    // O_NONBLOCK: open() returns at once even for a FIFO that no one writes to; the file is
    // then refused below. A regular file ignores the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        cannotRead();
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    m_file = regular ? ::fdopen(fd, "rb") : nullptr;
    if (!m_file) {
        ::close(fd);
        if (!regular)
            throw AttachmentFileError(path + " is not a regular file");
        cannotRead();
    }
    m_size = std::size_t(status.st_size);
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
