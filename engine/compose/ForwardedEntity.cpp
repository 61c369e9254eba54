#include "engine/compose/ForwardedEntity.h"

#include "engine/compose/ContentType.h"
#include "mail/mime/Base64.h"
#include "mail/mime/HeaderWords.h"
#include "mail/mime/QuotedPrintable.h"

#include <QByteArray>

#include <algorithm>
#include <optional>
#include <string>

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a)
                      == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
           });
}

// The value of the field `name` among header lines, its continuation lines joined with a blank;
// nothing when absent. `name` ends with ":".
std::optional<std::string> fieldValue(const std::vector<std::string_view> &header, std::string_view name)
{
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (!startsWithNoCase(header[i], name))
            continue;
        std::string value(header[i].substr(name.size()));
        for (std::size_t next = i + 1;
             next < header.size() && (header[next].starts_with(' ') || header[next].starts_with('\t')); ++next)
            value.append(" ").append(header[next]);
        return value;
    }
    return std::nullopt;
}

// RFC 2046 5.1.1: 1 to 70 characters of bchars, the last not a blank. A multipart whose boundary
// is not one is forwarded as a leaf.
bool isBoundary(std::string_view boundary)
{
    static constexpr std::string_view specials = "'()+_,-./:=? ";
    return !boundary.empty() && boundary.size() <= 70 && boundary.back() != ' '
           && std::all_of(boundary.begin(), boundary.end(), [](char c) {
                  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                         || specials.find(c) != std::string_view::npos;
              });
}

// RFC 2046 5.1.1: a line that begins with "--" and the boundary, then "--" for the last, then
// blanks a gateway may have added.
enum class Delimiter { None, Next, Close };
Delimiter delimiterOf(std::string_view line, std::string_view boundary)
{
    if (!line.starts_with("--") || line.substr(2, boundary.size()) != boundary)
        return Delimiter::None;
    std::string_view rest = line.substr(2 + boundary.size());
    const bool close = rest.starts_with("--");
    if (close)
        rest.remove_prefix(2);
    if (rest.find_first_not_of(" \t") != std::string_view::npos)
        return Delimiter::None;
    return close ? Delimiter::Close : Delimiter::Next;
}

bool isEnclosingDelimiter(std::string_view line, const std::vector<std::string> &enclosing)
{
    return std::any_of(enclosing.begin(), enclosing.end(),
                       [&](const std::string &boundary) { return delimiterOf(line, boundary) != Delimiter::None; });
}

// A line as it may go over SMTP without 8BITMIME: 7-bit, no NUL or CR, at most 998 characters.
bool travelsAsItIs(std::string_view line)
{
    return !needsQuotedPrintable(line) && std::none_of(line.begin(), line.end(), [](char c) { return c == '\0'; });
}

// RFC 2045 6.7: "=" and two hexadecimal digits is that byte, "=" at the end of a line a soft
// line break; anything else stands for itself.
std::string decodedQuotedPrintable(std::string_view text)
{
    const auto hexValue = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '=' && text.substr(at + 1, 2) == "\r\n") {
            at += 2;
        } else if (text[at] == '=' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0
                   && hexValue(text[at + 2]) >= 0) {
            bytes += char(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
            at += 2;
        } else {
            bytes += text[at];
        }
    }
    return bytes;
}

void appendBase64(PackedLines &out, std::string_view bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    char line[base64LineLength];
    std::size_t at = 0;
    for (; at + base64LineBytes <= bytes.size(); at += base64LineBytes) {
        encodeBase64Line(data + at, line);
        out.append(std::string_view(line, base64LineLength));
    }
    if (at == bytes.size())
        return;
    std::string last;
    for (; at < bytes.size(); at += 3) {
        char group[4];
        encodeBase64Group(data + at, std::min<std::size_t>(3, bytes.size() - at), group);
        last.append(group, 4);
    }
    out.append(last);
}

} // namespace

void appendQuotedPrintable(PackedLines &out, std::string_view bytes)
{
    int column = 0;
    const std::string encoded = EncodeQuotedPrintable(bytes, column, QuotedPrintableBreaks::Kept);
    if (encoded.empty())
        return;
    // A line break at the end is an empty line after it.
    std::size_t start = 0;
    for (std::size_t end = encoded.find("\r\n"); end != std::string::npos; end = encoded.find("\r\n", start)) {
        out.append(std::string_view(encoded).substr(start, end - start));
        start = end + 2;
    }
    out.append(std::string_view(encoded).substr(start));
}

ForwardedEntity::ForwardedEntity(std::vector<std::string_view> header, std::vector<std::string_view> body)
    : m_header(std::move(header))
    , m_body(std::move(body))
{
}

void ForwardedEntity::write(PackedLines &out)
{
    m_out = &out;
    m_at = 0;
    std::vector<std::string> enclosing;
    writeEntity(m_header, enclosing);
}

std::vector<std::string_view> ForwardedEntity::takeUntilDelimiter(const std::vector<std::string> &enclosing)
{
    std::vector<std::string_view> lines;
    while (m_at < m_body.size() && !isEnclosingDelimiter(m_body[m_at], enclosing))
        lines.push_back(m_body[m_at++]);
    return lines;
}

void ForwardedEntity::writeEntity(const std::vector<std::string_view> &header, std::vector<std::string> &enclosing)
{
    const ContentType type = parseContentType(fieldValue(header, "Content-Type:").value_or(std::string()));
    const std::optional<std::string> boundary = type.parameter("boundary");
    if (!type.isMultipart() || !boundary || !isBoundary(*boundary)) {
        writeLeaf(header, enclosing);
        return;
    }
    for (const std::string_view line : header)
        m_out->append(withoutControls(line));
    m_out->append("");
    enclosing.push_back(*boundary);
    // The preamble, then each part after its delimiter, until the closing delimiter.
    bool closed = false;
    while (m_at < m_body.size() && !closed) {
        const std::string_view line = m_body[m_at];
        const Delimiter delimiter = delimiterOf(line, *boundary);
        if (delimiter == Delimiter::None && isEnclosingDelimiter(line, enclosing))
            break; // a delimiter further out: this multipart ended without closing
        ++m_at;
        if (delimiter == Delimiter::None) {
            if (travelsAsItIs(line))
                m_out->append(line);
            continue;
        }
        m_out->append("--" + *boundary + (delimiter == Delimiter::Close ? "--" : ""));
        closed = delimiter == Delimiter::Close;
        if (closed)
            break;
        std::vector<std::string_view> partHeader;
        while (m_at < m_body.size() && !m_body[m_at].empty() && !isEnclosingDelimiter(m_body[m_at], enclosing))
            partHeader.push_back(m_body[m_at++]);
        if (m_at < m_body.size() && m_body[m_at].empty())
            ++m_at;
        writeEntity(partHeader, enclosing);
    }
    enclosing.pop_back();
    if (!closed) {
        m_out->append("--" + *boundary + "--");
        return;
    }
    // The epilogue, up to what ends this entity.
    for (const std::string_view line : takeUntilDelimiter(enclosing)) {
        if (travelsAsItIs(line))
            m_out->append(line);
    }
}

void ForwardedEntity::writeLeaf(const std::vector<std::string_view> &header, const std::vector<std::string> &enclosing)
{
    const std::vector<std::string_view> body = takeUntilDelimiter(enclosing);
    const std::string encoding = transferEncoding(fieldValue(header, "Content-Transfer-Encoding:").value_or(""));
    const bool asItIs = std::all_of(body.begin(), body.end(), travelsAsItIs);
    // Content-Type absent: text/plain (RFC 2045 5.2). Base64 that cannot travel (a line too
    // long) stays base64; any other part that cannot is text or not.
    const std::optional<std::string> typeField = fieldValue(header, "Content-Type:");
    const bool text = encoding != "base64" && (!typeField || parseContentType(*typeField).isText());
    bool continuation = false;
    for (const std::string_view line : header) {
        // The old Content-Transfer-Encoding goes, with its continuation lines.
        const bool field = !(line.starts_with(' ') || line.starts_with('\t'));
        if (field)
            continuation = !asItIs && startsWithNoCase(line, "Content-Transfer-Encoding:");
        if (!continuation)
            m_out->append(withoutControls(line));
    }
    if (!asItIs)
        m_out->append(text ? "Content-Transfer-Encoding: quoted-printable" : "Content-Transfer-Encoding: base64");
    m_out->append("");
    // RFC 2046 5.1.1: the line break before a delimiter belongs to the delimiter, so the part's
    // bytes are its lines with a CR LF between each two. An entity that is no part of a
    // multipart (the article's own, a leaf) owns its last line break; in the mail a delimiter
    // follows it, which takes an empty line of its own.
    const bool ownsLastBreak = enclosing.empty() && !body.empty();
    if (asItIs) {
        for (const std::string_view line : body)
            m_out->append(line);
        if (ownsLastBreak)
            m_out->append("");
        return;
    }
    std::string bytes;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i > 0)
            bytes += "\r\n";
        bytes += body[i];
    }
    if (ownsLastBreak)
        bytes += "\r\n";
    // An encoded part is decoded first, so that it decodes to the same bytes again; an
    // encoding this does not know is taken as none.
    if (encoding == "base64")
        bytes = QByteArray::fromBase64(QByteArray::fromStdString(bytes)).toStdString();
    else if (encoding == "quoted-printable")
        bytes = decodedQuotedPrintable(bytes);
    if (text) {
        appendQuotedPrintable(*m_out, bytes);
    } else {
        appendBase64(*m_out, bytes);
    }
}
