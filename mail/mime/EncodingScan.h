#pragma once

#include "mail/mime/AttachmentEncoding.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Chooses the encoding that carries a file of a known size into the message byte for byte,
// from its bytes in order, and says as soon as the rest of the file can no longer change the
// answer, so that the reader may stop there:
// - plain text only when the plain-text writer would send the file unchanged: bytes 1 to 126
//   without Ctrl-Z, every line ended by CR LF and at most 253 characters long, no line that
//   begins with "--" (it could be read as a part boundary), and no line break at the very end
//   (MIME counts the CR LF before a boundary as part of the boundary, RFC 2046 5.1.1);
// - otherwise quoted-printable when its output is no longer than base64's (at most one byte in
//   six needs an escape), else base64.
// Plain text needs the whole file; once it is ruled out, the count of escapes decides as soon
// as either bound is passed (random data: after about a quarter of the file).
class EncodingScan {
public:
    explicit EncodingScan(std::uint64_t fileSize);

    // The next bytes of the file; true once the answer is known. Bytes beyond the size given
    // at construction are not looked at.
    bool add(std::string_view bytes);

    // Whether the answer is known without the rest of the file.
    bool decided() const { return m_decided; }

    // The answer: once decided, or after the whole file was added.
    AttachmentEncoding result() const;

private:
    void addToPlainText(const unsigned char *bytes, std::size_t count, std::size_t &used);
    void decideByEscapes();

    std::uint64_t m_size;
    std::uint64_t m_seen = 0;
    std::uint64_t m_escaped = 0; // bytes that quoted-printable writes as "=XX"
    bool m_decided = false;

    // Whether the file can still go as plain text, and where in its line the scan is
    bool m_plain = true;
    bool m_afterCr = false;
    bool m_dashAtLineStart = false;
    std::size_t m_column = 0;
};
