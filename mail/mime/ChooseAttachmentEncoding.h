#pragma once

#include "mail/mime/AttachmentEncoding.h"

#include <string>

// The encoding that carries the file at `path` into the message byte for byte:
// - plain text only when the plain-text writer would send the file unchanged: bytes 1 to 126
//   without Ctrl-Z, every line ended by CR LF and at most 253 characters long, no line that
//   begins with "--" (it could be read as a part boundary), and no line break at the very end
//   (MIME counts the CR LF before a boundary as part of the boundary, RFC 2046 5.1.1);
// - otherwise quoted-printable when its output is no longer than base64's (at most one byte in
//   six needs an escape), else base64.
// A file that cannot be read gives base64, whose writer then reports the failure.
AttachmentEncoding ChooseAttachmentEncoding(const std::string &path);
