#include "config/ConfigFile.h"

#include "config/Errors.h"
#include "config/FileSave.h"
#include "config/TextRules.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t bufferSize = 16 * 1024;

[[noreturn]] void raiseErrno()
{
    throw IoError::fromErrno(errno);
}

} // namespace

ConfigFile::~ConfigFile()
{
    if (m_mode == Mode::Reading)
        ::close(m_fd);
}

ConfigFile::ConfigFile(std::string path)
    : m_path(std::move(path))
{
}

void ConfigFile::OpenConfigRead()
{
    // Opened without waiting, so that a FIFO in the file's place does not hold the window up
    // until something writes to it; only a regular file is read.
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        raiseErrno();
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        throw IoError(IoError::FileAccessDenied);
    }
    m_mode = Mode::Reading;
    m_buffer.clear();
    m_pos = 0;
    m_sawEnd = false;
    m_lineEnd = LineEnd::Undecided;
}

void ConfigFile::OpenConfigWrite()
{
    m_save = std::make_unique<FileSave>(m_path);
    m_mode = Mode::Writing;
}

void ConfigFile::CloseConfig()
{
    if (m_mode == Mode::Reading) {
        m_mode = Mode::Closed;
        if (::close(m_fd) != 0)
            raiseErrno();
        return;
    }
    if (m_mode != Mode::Writing)
        return;
    m_mode = Mode::Closed;
    const std::unique_ptr<FileSave> save = std::move(m_save);
    save->commit();
}

bool ConfigFile::fillBuffer()
{
    if (m_sawEnd)
        return false;
    m_buffer.resize(bufferSize);
    m_pos = 0;
    ssize_t got;
    do {
        got = ::read(m_fd, m_buffer.data(), bufferSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        raiseErrno();
    m_buffer.resize(size_t(got));
    const size_t mark = m_buffer.find(endOfFileMark);
    if (mark != std::string::npos) {
        m_buffer.resize(mark);
        m_sawEnd = true;
    }
    if (got == 0)
        m_sawEnd = true;
    return !m_buffer.empty();
}

bool ConfigFile::atEnd()
{
    return m_pos == m_buffer.size() && !fillBuffer();
}

bool ConfigFile::readUpTo(char end, std::string &line)
{
    while (!atEnd()) {
        const size_t found = m_buffer.find(end, m_pos);
        if (found == std::string::npos) {
            line.append(m_buffer, m_pos);
            m_pos = m_buffer.size();
            continue;
        }
        line.append(m_buffer, m_pos, found - m_pos);
        m_pos = found + 1;
        return true;
    }
    return false;
}

void ConfigFile::skipLineFeed()
{
    if (!atEnd() && m_buffer[m_pos] == '\n')
        ++m_pos;
}

std::string ConfigFile::readLine()
{
    std::string line;
    switch (m_lineEnd) {
    case LineEnd::CarriageReturn:
        if (readUpTo('\r', line))
            skipLineFeed();
        break;
    case LineEnd::LineFeed:
        readUpTo('\n', line);
        break;
    case LineEnd::Undecided:
        // The first line ends at the first CR, so reading it tells whether the file has one.
        if (readUpTo('\r', line)) {
            m_lineEnd = LineEnd::CarriageReturn;
            skipLineFeed();
            break;
        }
        // No CR before the end: the whole file is in line, and it was written by a tool whose
        // lines end with LF alone. Read as CR lines it would be one line, and none of its
        // settings would be found.
        m_lineEnd = LineEnd::LineFeed;
        m_buffer = std::move(line);
        m_pos = 0;
        line = std::string();
        readUpTo('\n', line);
        break;
    }
    return line;
}

void ConfigFile::writeLine(std::string_view text)
{
    m_save->write(text);
    m_save->write("\r\n");
}
