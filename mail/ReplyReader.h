#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One line of a server reply, without its CR LF. RFC 821 4.2: a reply line is a three-digit
// code, then "-" on every line but the last of a multi-line reply, or a blank on the last. A
// line too short for a test is judged by what it has: a line shorter than four characters is
// final, and negative only when it starts with "-", "4" or "5" (so the empty line is positive).
struct ReplyLine {
    explicit ReplyLine(std::string line);

    std::string text;
    // Starts with "-", "4" or "5": the server refuses or fails (RFC 821 4.2.1).
    bool negative = false;
    // Its fourth character is "-": more lines of the same reply follow.
    bool continued = false;
    // A reply code of three digits that starts with "2", alone or followed by a blank or "-":
    // the server has done what was asked (RFC 5321 4.2.1, positive completion). Only such a
    // reply accepts a message; "2", "" or "354" do not.
    bool positiveCompletion = false;
};

// What makes a reply unreadable as soon as it arrives. RFC 5321 2.3.8: lines end in CR LF, and
// a LF alone ends none; RFC 5321 4.2: a reply's text is tabs and printable characters, no NUL.
enum class ReplyFault : std::uint8_t {
    None,
    NulByte,
    BareLineFeed,
};

// Cuts what the server sends into reply lines. Bytes go in as they were read, in any pieces;
// a line is complete at its CR LF (a lone CR stays inside the line), and the bytes after the
// last CR LF wait for the next read. Lines come out one at a time, so the reader also holds
// lines that arrived together with the one being handled.
//
// A NUL or a LF without a CR before it is a fault: the lines before the one that holds it
// still come out, that line and everything after it never do, and fault() names it once those
// lines are taken, without waiting for a line end that may never come.
class ReplyReader {
public:
    // RFC 5321 4.5.3.1.5: a reply line holds at most 512 bytes with its CR LF.
    static constexpr std::size_t maxReplyLineLength = 512;
    // The unfinished line may grow to this, eight times what a reply line may hold, before the
    // server is judged to be talking nonsense.
    static constexpr std::size_t maxPending = 4096;

    // Adds bytes as they were read.
    void add(std::string_view received);

    // The next complete line, in the order the server sent them; none when every complete
    // line before a fault has been taken.
    std::optional<ReplyLine> next();

    // The bytes after the last line taken: lines not yet taken, then the unfinished line.
    std::string_view pending() const;

    // Whether the unfinished line is longer than maxPending. Judged once the complete lines
    // are taken, so a long line whose CR LF came with the same read does not count.
    bool overlong() const { return pending().size() > maxPending; }

    // The fault in the next line to be taken; None while a complete line precedes it.
    ReplyFault fault() const;
    // That line, up to the faulty byte.
    std::string_view beforeFault() const;

    // Forgets everything added: a new connection starts afresh.
    void clear();

private:
    void findFault();

    std::string m_buffer;
    std::size_t m_start = 0; // where the first line not yet taken begins
    std::size_t m_searchFrom = 0; // no CR LF begins before this
    std::size_t m_scannedTo = 0; // no fault lies before this
    std::size_t m_faultAt = std::string::npos; // the first faulty byte
    ReplyFault m_fault = ReplyFault::None;
};
