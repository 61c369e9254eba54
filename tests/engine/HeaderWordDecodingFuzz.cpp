// Any bytes as a header value, as a news server may send them: decoded without a crash, a hang
// or a sanitizer report. A value without encoded words or line breaks comes out as it went in
// when it is ASCII, and never loses a character at its end: a last byte that would begin a
// UTF-8 sequence is a Windows-1252 letter, not a tail kept back.

#include "engine/nntp/HeaderWordDecoding.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView raw(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = decodeHeaderValue(raw);
    if (raw.contains("=?") || raw.contains('\r') || raw.contains('\n'))
        return 0;
    const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii && text != QString::fromLatin1(raw))
        std::abort();
    if (!raw.isEmpty() && text.isEmpty())
        std::abort();
    if (!raw.isEmpty() && uchar(raw.back()) >= 0xc0 && text.back() == QChar(QChar::ReplacementCharacter))
        std::abort();
    return 0;
}
