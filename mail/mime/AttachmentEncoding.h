#pragma once

#include <cstdint>

// How an attachment goes into the message; the numbers are those a descriptor slot stores.
enum class AttachmentEncoding : std::uint8_t {
    NotChosen = 0, // chosen by ChooseAttachmentEncoding when the message is sent
    Base64 = 1,
    QuotedPrintable = 2,
    PlainText = 3,
    Uuencode = 4,
};
