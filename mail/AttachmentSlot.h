#pragma once

#include "mail/mime/AttachmentEncoding.h"

#include <string>

// The mail component describes the first 256 lines of Attachments with slots, one each.
inline constexpr int attachmentSlotCount = 256;

// How one line of Attachments goes into the message, overriding the defaults for it.
struct AttachmentSlot {
    std::string name; // what the message calls the file; empty: the path's file name
    AttachmentEncoding encoding = AttachmentEncoding::NotChosen;
    std::string contentType; // empty: "application/octet-stream"
    std::string disposition; // empty: "attachment"
    std::string description; // empty: no Content-Description line
    std::string path; // the file to read
};
