#pragma once

#include "mail/SendMailTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Which recipient line gets the next RCPT TO. The first recipient (TO_Address) goes out by
// itself; then every line of ListTo, of Listcc and of ListBcc in list order, each list from
// its first line that was not already taken as the first recipient.
class RecipientCursor {
public:
    // The list the cursor is in; the numbers are those the component has always used.
    enum class List : std::uint8_t {
        ListTo = 1,
        Listcc = 2,
        ListBcc = 3,
        AllSent = 4, // past the last line of ListBcc
    };

    RecipientCursor(const StringList &listTo, const StringList &listcc, const StringList &listBcc);

    // A new send: no line is taken yet, and the cursor is at the end.
    void reset();

    // The first line of `list` went out as the first recipient.
    void skipFirstLine(List list);

    // Puts the cursor on the first line of ListTo that is not skipped.
    void start();

    // The line for the next RCPT TO, and the cursor moves past it; none when every line has
    // gone out. Lists are looked at as they are now: the owner may have changed them.
    std::optional<std::string> next();

    // The lines of a list (not of AllSent).
    const StringList &lines(List list) const;

private:
    std::size_t skipped(List list) const;
    // Moves past used-up lists, each entered at its first line not skipped.
    void settle();

    const StringList &m_listTo;
    const StringList &m_listcc;
    const StringList &m_listBcc;
    std::array<std::size_t, 3> m_skipped = {};
    List m_list = List::AllSent;
    std::size_t m_index = 0;
};
