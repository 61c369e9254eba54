/*
 * Checks texts before they go into config.txt and throws UnstorableTextError naming the text and
 * the reason. Every check refuses CR, LF and Ctrl-Z. A setting value also may not equal any
 * setting key or either block header. A term may not be empty, and may not equal one header:
 * #GROUP for a general term, #FILTER for a group's term.
 */
#include "config/TextRules.h"

#include "config/Errors.h"
#include "config/SettingKeys.h"

#include <optional>

namespace {

// Why a line of text cannot stand as it is, if it cannot.
std::optional<std::string> lineProblem(const std::string &text)
{
    if (text.find_first_of("\r\n") != std::string::npos)
        return "it contains a line break";
    if (text.find(endOfFileMark) != std::string::npos)
        return "it contains the end-of-file mark Ctrl-Z";
    return std::nullopt;
}

// A text as a message quotes it: whole when short, otherwise its start and its length, so that
// a message about a text of megabytes still fits a message box.
std::string quoted(const std::string &text)
{
    constexpr size_t longest = 80;
    constexpr size_t start = 60;
    // A 100-character text comes out as its first 60 characters, then ..." (100 characters).
    if (text.size() <= longest)
        return '"' + text + '"';
    return '"' + text.substr(0, start) + "...\" (" + std::to_string(text.size()) + " characters)";
}

[[noreturn]] void refuse(const std::string &what, const std::string &reason)
{
    throw UnstorableTextError(what + " cannot be saved: " + reason);
}

void checkTerm(const std::string &what, const std::string &term, const char *forbiddenHeader, const char *readAs)
{
    if (term.empty())
        refuse(what, "it is empty");
    if (const auto problem = lineProblem(term))
        refuse(what, *problem);
    // Only an exact, case-sensitive match is refused, so "#group" passes this check.
    if (term == forbiddenHeader)
        refuse(what, std::string("it would be read as ") + readAs);
}

} // namespace

void checkSettingValue(const std::string &key, const std::string &value)
{
    const std::string what = "The setting " + key + " " + quoted(value);
    if (const auto problem = lineProblem(value))
        refuse(what, *problem);
    // A value equal to any of the twelve keys, such as "#SMTP", would be read back as that key's
    // line.
    for (const SettingKey &setting : settingKeys) {
        if (value == setting.key)
            refuse(what, "it would be read as the key " + value);
    }
    if (value == filterHeader || value == groupHeader)
        refuse(what, "it would be read as the start of a " + value + " block");
}

// An empty group name passes; only line breaks and Ctrl-Z are refused.
void checkGroupName(const std::string &name)
{
    if (const auto problem = lineProblem(name))
        refuse("The newsgroup " + quoted(name), *problem);
}

void checkGeneralTerm(const std::string &term)
{
    checkTerm(generalTermName(term), term, groupHeader, "the start of a newsgroup");
}

void checkGroupTerm(const std::string &group, const std::string &term)
{
    checkTerm(groupTermName(group, term), term, filterHeader, "the start of the general filters");
}

std::string generalTermName(const std::string &term)
{
    return "The general filter " + quoted(term);
}

std::string groupTermName(const std::string &group, const std::string &term)
{
    return "The filter " + quoted(term) + " of newsgroup " + quoted(group);
}
