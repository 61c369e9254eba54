#pragma once

#include <string>
#include <string_view>

// Quoted-printable as the mail component writes it (RFC 1521 5.1): the printable bytes 33 to 60
// and 62 to 126 stand as they are, every other byte (space, tab, CR and LF included) becomes
// "=" and two upper-case hexadecimal digits, and a soft line break "=" CR LF follows as soon as a
// line holds more than 70 characters. `column` is the length of the current output line; the
// caller sets it to 0 before the first block of a body and it carries over between blocks.
//
// A "." that would begin an output line is written "=2E", so the encoded text never holds a
// line that SMTP could read as the end of the message (RFC 5321 4.1.1.4).
//
// With QuotedPrintableBreaks::Kept each CR LF of `bytes` is written as a line break of the
// encoded text (RFC 2045 6.7 (4)), so that the text's lines stay lines, and the column starts
// again; blanks are always encoded, so none stands before such a break. A CR LF split between
// two calls is written "=0D=0A", which decodes to the same bytes.
enum class QuotedPrintableBreaks { Encoded, Kept };
std::string EncodeQuotedPrintable(std::string_view bytes, int &column,
                                  QuotedPrintableBreaks breaks = QuotedPrintableBreaks::Encoded);

// Whether a line of the message text must go quoted-printable to arrive as it is: it holds a
// byte of 127 or above, a NUL, or a CR or LF of its own (which SMTP would turn into a line end),
// or it is longer than a line on the wire may be (counting the "." that SMTP transparency puts
// before a leading ".").
bool needsQuotedPrintable(std::string_view line);
