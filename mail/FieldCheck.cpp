/*
 * Checks a send's texts before anything goes out and returns the words that refuse it, naming the
 * first failing field. firstFailing walks the single texts and then the list lines, in the order
 * given, with one predicate. unsendableField runs it for CR, LF and NUL, then for address
 * characters and lengths on senders and recipients, then for the shape of Headers lines, and stops
 * at the first refusal.
 */
#include "mail/FieldCheck.h"

#include "mail/Recipient.h"
#include "mail/TextFields.h"

#include <functional>
#include <utility>

namespace {

// The first text of `texts`, or of the lines of `lists`, that `fails`, by the name of its field
// ("TO_Address", "ListTo line 3"); empty when none does.
std::string firstFailing(std::initializer_list<std::pair<const char *, std::string_view>> texts,
                         std::initializer_list<std::pair<const char *, const StringList *>> lists,
                         const std::function<bool(std::string_view)> &fails)
{
    for (const auto &[name, text] : texts) {
        if (fails(text))
            return name;
    }
    for (const auto &[name, list] : lists) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (fails((*list)[i]))
                return std::string(name) + " line " + std::to_string(i + 1);
        }
    }
    return {};
}

} // namespace

std::string unsendableHeloName(std::string_view name)
{
    // The characters are checked before the length, so a long name that also holds a blank is
    // refused for the blank.
    if (!isAddressSafe(name))
        return "holds a blank, \"<\", \">\" or a control character";
    if (name.size() > maxHeloNameLength)
        return "is longer than " + std::to_string(maxHeloNameLength) + " characters";
    return {};
}

std::string unsendableField(const FieldTexts &t)
{
    std::string field = firstFailing({{"FROM_Name", t.fromName},
                                      {"FROM_Address", t.fromAddress},
                                      {"TO_Name", t.toName},
                                      {"TO_Address", t.toAddress},
                                      {"Subject", t.subject}},
                                     {{"ListTo", &t.listTo},
                                      {"Listcc", &t.listcc},
                                      {"ListBcc", &t.listBcc},
                                      {"Headers", &t.headers},
                                      {"Attachments", &t.attachments}},
                                     [](std::string_view text) { return !isHeaderSafe(text); });
    if (!field.empty())
        return field + " contains CR, LF or NUL";

    // The address of a list line is the text before its "|".
    const std::initializer_list<std::pair<const char *, const StringList *>> recipientLists = {
        {"ListTo", &t.listTo}, {"Listcc", &t.listcc}, {"ListBcc", &t.listBcc}};
    const auto inAddress = [&](const std::function<bool(std::string_view)> &fails) {
        const std::string text = firstFailing({{"FROM_Address", t.fromAddress}, {"TO_Address", t.toAddress}}, {},
                                              fails);
        // Recipient lists are tried only when both single addresses pass; each line is split with
        // SplitRecipient and only its address is tested.
        return !text.empty() ? text : firstFailing({}, recipientLists, [&](std::string_view line) {
            return fails(SplitRecipient(line).address);
        });
    };
    field = inAddress([](std::string_view address) { return !isAddressSafe(address); });
    if (!field.empty())
        return field + " holds an address with a blank, \"<\", \">\" or a control character";
    // The sender has its own limit and is checked alone, after every address passed the character
    // test and before any recipient length; TO_Address and list lines use maxRecipientLength.
    if (t.fromAddress.size() > maxSenderLength)
        return "FROM_Address holds an address longer than " + std::to_string(maxSenderLength) + " characters";
    field = inAddress([](std::string_view address) { return address.size() > maxRecipientLength; });
    if (!field.empty())
        return field + " holds an address longer than " + std::to_string(maxRecipientLength) + " characters";

    // Headers lines have already passed the CR, LF and NUL test above, so only their "NAME: value"
    // shape is left to check here.
    field = firstFailing({}, {{"Headers", &t.headers}}, [](std::string_view line) { return !isHeaderLine(line); });
    if (!field.empty())
        return field + " is not a header line \"NAME: value\"";
    return {};
}
