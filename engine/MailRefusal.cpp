#include "engine/MailRefusal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace {

// An enhanced status code (RFC 3463 2): class "." subject "." detail, each a number.
struct StatusCode {
    int statusClass = 0;
    int subject = 0;
    int detail = 0;
};

std::optional<int> numberAt(std::string_view text, std::size_t &at)
{
    const std::size_t start = at;
    int value = 0;
    while (at < text.size() && at - start < 3 && std::isdigit(static_cast<unsigned char>(text[at])))
        value = value * 10 + (text[at++] - '0');
    if (at == start)
        return std::nullopt;
    return value;
}

// The character at `at` is `c`: it is passed over.
bool skip(std::string_view text, std::size_t &at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

// RFC 2034 3: the enhanced code follows the reply code and its separator.
std::optional<StatusCode> statusCodeOf(std::string_view reply)
{
    if (reply.size() < 5)
        return std::nullopt;
    std::size_t at = 4;
    const std::optional<int> statusClass = numberAt(reply, at);
    if (!statusClass || !skip(reply, at, '.'))
        return std::nullopt;
    const std::optional<int> subject = numberAt(reply, at);
    if (!subject || !skip(reply, at, '.'))
        return std::nullopt;
    const std::optional<int> detail = numberAt(reply, at);
    if (!detail || (at < reply.size() && reply[at] != ' '))
        return std::nullopt;
    return StatusCode{*statusClass, *subject, *detail};
}

std::string lowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

template <std::size_t count>
bool namesAny(const std::string &lowerText, const std::array<std::string_view, count> &words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return lowerText.find(word) != std::string::npos; });
}

// Words of a refusal that passes: a quota, a rate, a full mailbox, a later try.
constexpr std::array<std::string_view, 8> passingWords = {"quota",   "limit", "too many", "later",
                                                          "mailbox", "full",  "exceeded", "temporar"};
// Words of a bare 552 about a mailbox's storage rather than the message's size.
constexpr std::array<std::string_view, 4> mailboxWords = {"mailbox", "quota", "full", "storage"};
constexpr std::array<std::string_view, 4> sizeWords = {"size", "large", "big", "too much"};
// Words of a refusal of the message's content.
constexpr std::array<std::string_view, 7> contentWords = {"content",          "spam",       "virus", "malware",
                                                          "message rejected", "attachment", "phish"};

} // namespace

MailRefusal MailRefusal::of(std::string_view reply, std::string_view command, SendMailError error)
{
    constexpr MailRefusal serverState{Kind::ServerState};
    constexpr MailRefusal tooLarge{Kind::TooLarge};
    constexpr MailRefusal contentRefused{Kind::Content};
    // RFC 1870 6: the server's announced SIZE is smaller than the message; the component
    // refused it before MAIL FROM.
    if (error == SendMailError::Message_Too_Large)
        return tooLarge;
    // A refused recipient (the user's own address) or a refusal before the data is about the
    // session, never the message, but for the size that RFC 1870 6.1 lets MAIL FROM refuse.
    const bool toTheData = command == ".";
    const bool toMailFrom = command.starts_with("MAIL");
    if (error == SendMailError::Mail_Destination_Error || (!toTheData && !toMailFrom))
        return serverState;
    // RFC 5321 4.2.1: only a permanent (5yz) refusal can be final.
    if (!reply.starts_with('5'))
        return serverState;
    const std::string words = lowered(reply);
    if (const std::optional<StatusCode> code = statusCodeOf(reply)) {
        if (code->statusClass != 5)
            return serverState;
        // RFC 3463 3.4 X.3.4 message too big for system, 3.3 X.2.3 message length exceeds
        // administrative limit.
        if ((code->subject == 3 && code->detail == 4) || (code->subject == 2 && code->detail == 3))
            return tooLarge;
        if (!toTheData)
            return serverState;
        // RFC 3463 3.7 X.6.x media errors: the content cannot be delivered as it is.
        if (code->subject == 6)
            return contentRefused;
        // RFC 3463 3.8 X.7.1 delivery not authorized: final only when the words name the
        // content, not a sender, a relay or a quota.
        if (code->subject == 7 && code->detail == 1 && namesAny(words, contentWords) && !namesAny(words, passingWords))
            return contentRefused;
        return serverState;
    }
    // RFC 1870 6.1: a bare 552 refuses a message larger than the server's fixed maximum. RFC
    // 5321 4.2.2 also names 552 for storage exceeded: one that names a mailbox, a quota or the
    // storage, and not the size, is that, and passes.
    if (reply.starts_with("552") && (namesAny(words, sizeWords) || !namesAny(words, mailboxWords)))
        return tooLarge;
    return serverState;
}

std::string MailRefusal::words() const
{
    switch (kind) {
    case Kind::TooLarge:
        return "the mail server refused it as too large";
    case Kind::Content:
        return "the mail server refused its content";
    case Kind::ServerState:
        break;
    }
    return {};
}
