#pragma once

#include <stdexcept>
#include <string>

// A failed file operation on config.txt. The code follows the classic DOS/Windows numbering
// that the message table is keyed on; any other code is shown as "I/O error N".
class IoError : public std::runtime_error {
public:
    // The codes with a message of their own, at the values users have always seen.
    enum Code : int {
        FileNotFound = 2,
        InvalidFilename = 3,
        TooManyOpenFiles = 4,
        FileAccessDenied = 5,
        ReadBeyondEndOfFile = 100,
        DiskFull = 101,
        InvalidNumericInput = 106,
    };

    explicit IoError(int code);

    // Maps an operating-system error number (errno) onto the code an IoError carries.
    static IoError fromErrno(int error);

    int code() const { return m_code; }

    static std::string messageFor(int code);

private:
    int m_code = 0;
};

// Removing a term that the list does not hold.
class ListIndexError : public std::out_of_range {
public:
    ListIndexError()
        : std::out_of_range("List index out of bounds")
    {
    }
};

// A text that config.txt cannot carry: it would be lost, cut or read back as something else.
class UnstorableTextError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};
