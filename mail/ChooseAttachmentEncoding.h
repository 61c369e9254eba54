#pragma once

#include "mail/mime/AttachmentEncoding.h"

#include <string>

// The encoding that carries the file at `path` into the message byte for byte, as EncodingScan
// chooses it from the file's bytes; the file is read only as far as the answer needs. A file
// that cannot be read, or that is not a regular file, gives base64, whose writer then reports
// the failure.
AttachmentEncoding ChooseAttachmentEncoding(const std::string &path);
