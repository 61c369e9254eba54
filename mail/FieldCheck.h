#pragma once

#include "mail/SendMailTypes.h"

#include <string>
#include <string_view>

// The texts of a send that go into SMTP commands and header lines.
struct FieldTexts {
    std::string_view fromName;
    std::string_view fromAddress;
    std::string_view toName;
    std::string_view toAddress;
    std::string_view subject;
    const StringList &listTo;
    const StringList &listcc;
    const StringList &listBcc;
    const StringList &headers;
    const StringList &attachments;
};

// The first of them that cannot go out as it stands, as the text that refuses the send and names
// the field ("Listcc line 2 contains CR, LF or NUL"); empty when all can. Refused, in this order:
// CR, LF or NUL in any text; an address (the text before "|" in a list line) with a blank, "<",
// ">" or a control character, or too long to fit whole in its command; a Headers line that is
// not "NAME: value".
std::string unsendableField(const FieldTexts &texts);

// Why a name for HELO and EHLO cannot go out ("holds a blank, ..."), or empty when it can.
std::string unsendableHeloName(std::string_view name);
