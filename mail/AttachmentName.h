#pragma once

#include <string>
#include <string_view>

// The name a part gives its file, with the character set of its 8-bit bytes.
struct AttachmentName {
    std::string text;
    std::string_view charset = "ISO-8859-1";
};

// The name of the file part of `path` (fileNamePart), decoded as the system decodes file names
// (QFile::decodeName, UTF-8): as the component's 8-bit text (ISO-8859-1) when every character
// has a place there, else in UTF-8 and labelled so. Bytes the system cannot decode stay as they
// are, taken as ISO-8859-1.
AttachmentName attachmentNameOfPath(const std::string &path);
