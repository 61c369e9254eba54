#include "config/Errors.h"

#include <cerrno>

namespace {

// An operating-system error without a code of its own is moved this far, clear of the codes
// in the table (EIO is 5 on Linux, which must not read as "File access denied").
constexpr int unlistedErrnoOffset = 1000;

} // namespace

IoError::IoError(int code)
    : std::runtime_error(messageFor(code))
    , m_code(code)
{
}

IoError IoError::fromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return IoError(FileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return IoError(InvalidFilename);
    case EMFILE:
    case ENFILE:
        return IoError(TooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: // a directory where the file should be cannot be opened as a file
    case ETXTBSY:
    case ENXIO: // a socket, or a device without its driver, where the file should be
        return IoError(FileAccessDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return IoError(DiskFull);
    default:
        // Any other error keeps its own number unless that number has a message of its own.
        return IoError(messageFor(error).starts_with("I/O error") ? error : unlistedErrnoOffset + error);
    }
}

std::string IoError::messageFor(int code)
{
    switch (code) {
    case FileNotFound:
        return "File not found";
    case InvalidFilename:
        return "Invalid filename";
    case TooManyOpenFiles:
        return "Too many open files";
    case FileAccessDenied:
        return "File access denied";
    case ReadBeyondEndOfFile:
        return "Read beyond end of file";
    case DiskFull:
        return "Disk full";
    case InvalidNumericInput:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}
