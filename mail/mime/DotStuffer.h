#pragma once

#include <string>
#include <string_view>

// SMTP transparency for the message between DATA and its closing ".". RFC 5321 4.5.2 has the
// client double a "." that begins a line, so that no line of the message reads as its end; and
// since servers differ in what they take for a line end (some end the data at LF "." LF or at a
// CR alone), no bare CR or LF ever reaches the wire: each becomes CR LF, as RFC 5321 2.3.8
// asks, and the dot rule then applies to the line it begins. The stuffer follows the text across
// calls, so a CR LF split over two pieces stays one line end.
class DotStuffer {
public:
    // Appends the next piece of the message to `wire` as it goes on the wire.
    void append(std::string &wire, std::string_view text);

    // A new message starts at the beginning of a line.
    void reset();

    // Whether the text so far ends with a line end (or is empty).
    bool atLineStart() const { return m_lineStart; }

private:
    bool m_lineStart = true;
    bool m_afterCr = false; // the last byte was a CR, already written as CR LF
};
