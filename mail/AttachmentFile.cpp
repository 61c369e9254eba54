#include "mail/AttachmentFile.h"

#include <sys/stat.h>

AttachmentFile::AttachmentFile(const std::string &path)
    : m_path(path)
    , m_file(std::fopen(path.c_str(), "rb"))
{
    if (!m_file)
        throw AttachmentFileError(path);
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
}

AttachmentFile::~AttachmentFile()
{
    std::fclose(m_file);
}

std::size_t AttachmentFile::size() const
{
    struct stat status {};
    if (::fstat(::fileno(m_file), &status) != 0)
        throw AttachmentFileError(m_path);
    return std::size_t(status.st_size);
}

std::size_t AttachmentFile::readSome(unsigned char *buffer, std::size_t count)
{
    const std::size_t got = std::fread(buffer, 1, count, m_file);
    if (got < count && std::ferror(m_file))
        throw AttachmentFileError(m_path);
    return got;
}

void AttachmentFile::read(unsigned char *buffer, std::size_t count)
{
    if (readSome(buffer, count) != count)
        throw AttachmentFileError(m_path);
}
