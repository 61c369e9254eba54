#pragma once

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
