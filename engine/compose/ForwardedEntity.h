#pragma once

#include "mail/PackedLines.h"

#include <string_view>
#include <vector>

// Appends `bytes` as quoted-printable lines (RFC 2045 6.7), their CR LF kept as line breaks.
void appendQuotedPrintable(PackedLines &out, std::string_view bytes);

// An article's MIME entity forwarded inside a mail as it was written: its header lines and its
// body, every nested multipart walked by its boundaries, so that each part of the mail decodes
// to the bytes the article's part decodes to. A leaf part whose lines cannot go over SMTP as
// they are (8-bit or NUL bytes, a CR of its own, a line longer than 998 characters) is encoded
// again, after decoding it when it was encoded (a transfer encoding not known is taken as
// none): base64 stays base64, text goes quoted-printable keeping its line breaks, anything else
// base64; its Content-Transfer-Encoding line is replaced. Header lines lose their control
// characters. A multipart whose boundary is not one RFC 2046 allows is a leaf; one that ends
// early (the article was cut, or its closing delimiter is missing) is closed, every level of
// it. A preamble or epilogue line that could not go over SMTP is left out: readers show
// neither.
class ForwardedEntity {
public:
    // `header`: the entity's header lines as written (continuation lines included), `body`: the
    // lines after the empty line that ends them. Both must outlive the call of write().
    ForwardedEntity(std::vector<std::string_view> header, std::vector<std::string_view> body);

    // Appends the entity's lines to `out`: its header lines, an empty line, its body.
    void write(PackedLines &out);

private:
    // Writes the entity with header `header` whose body begins at m_at, up to the line that
    // ends it: a delimiter of one of the multiparts around it (`enclosing`, not taken), or the
    // end of the lines.
    void writeEntity(const std::vector<std::string_view> &header, std::vector<std::string> &enclosing);
    void writeLeaf(const std::vector<std::string_view> &header, const std::vector<std::string> &enclosing);
    // Lines from m_at up to a delimiter of `enclosing` or the end.
    std::vector<std::string_view> takeUntilDelimiter(const std::vector<std::string> &enclosing);

    std::vector<std::string_view> m_header;
    std::vector<std::string_view> m_body;
    std::size_t m_at = 0;
    PackedLines *m_out = nullptr;
};
