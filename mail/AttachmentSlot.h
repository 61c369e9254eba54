#pragma once

#include "mail/mime/AttachmentEncoding.h"

#include <cstddef>
#include <optional>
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

// The texts of a slot, in the order the component checks them.
enum class AttachmentText { Name, ContentType, Disposition, Description, Path };

// What the component refuses in a slot's text.
enum class AttachmentTextFault {
    TooLong, // longer than its field: largestAttachmentTextBytes
    HoldsCrLfOrNul, // would end the header line it goes into
};

struct AttachmentSlotFault {
    AttachmentText text;
    AttachmentTextFault fault;
};

// The most bytes a slot's text may hold: name and description 255, content type 80,
// disposition 30; a path has no limit of its own.
std::size_t largestAttachmentTextBytes(AttachmentText text);

// The first of the slot's texts that the component refuses, or nullopt when it takes them all.
std::optional<AttachmentSlotFault> findAttachmentSlotFault(const AttachmentSlot &slot);
