#include "config/Errors.h"

#include <cerrno>

IoError::IoError(int code)
    : std::runtime_error(messageFor(code))
    , m_code(code)
{
}

IoError IoError::fromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return IoError(2);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return IoError(3);
    case EMFILE:
    case ENFILE:
        return IoError(4);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: // a directory where the file should be cannot be opened as a file
    case ETXTBSY:
    case ENXIO: // a socket, or a device without its driver, where the file should be
        return IoError(5);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return IoError(101);
    default:
        // Any other error keeps its own number, moved clear of the codes that have a message
        // of their own (EIO is 5 on Linux, which must not read as "File access denied").
        return IoError(messageFor(error).starts_with("I/O error") ? error : 1000 + error);
    }
}

std::string IoError::messageFor(int code)
{
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}
