#pragma once

#include <string>

// config.txt has no escapes: a line is a key or a block header by its text alone, CR ends a
// line and Ctrl-Z ends the file. These raise UnstorableTextError, with a message that names
// the text and the reason, for a text that would be lost, cut or read back as something else.
inline constexpr const char *filterHeader = "#FILTER";
inline constexpr const char *groupHeader = "#GROUP";
inline constexpr char endOfFileMark = '\x1a'; // Ctrl-Z

void checkSettingValue(const std::string &key, const std::string &value);
void checkGroupName(const std::string &name);
void checkGeneralTerm(const std::string &term);
void checkGroupTerm(const std::string &group, const std::string &term);

// How a message names a term: "The general filter "x"", "The filter "x" of newsgroup "g"",
// each text whole when short, else its start and its length.
std::string generalTermName(const std::string &term);
std::string groupTermName(const std::string &group, const std::string &term);
