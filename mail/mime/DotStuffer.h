#pragma once

#include <string>
#include <string_view>

// SMTP transparency for the message between DATA and its closing ".": RFC 5321 4.5.2 has the
// client double a "." that begins a line, so that no line of the message reads as its end. The
// stuffer follows the text across calls and knows where lines begin (after CR LF).
class DotStuffer {
public:
    // Appends the next piece of the message to `wire` as it goes on the wire.
    void append(std::string &wire, std::string_view text);

    // A new message starts at the beginning of a line.
    void reset();

    // Whether the text so far ends with CR LF (or is empty).
    bool atLineStart() const { return m_lineStart; }

private:
    bool m_lineStart = true;
    bool m_afterCr = false;
};
