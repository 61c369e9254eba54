#pragma once

#include <string>
#include <string_view>

// The name an attachment shows when it is given none: what follows the last "\", ":" or "/" of
// the path (the whole path when it has none of them), at most 255 characters. "/" separates
// directories on this system as "\" does on the one whose paths the component also accepts.
std::string fileNamePart(std::string_view path);

// The name of a uuencoded part: the name without its last "." and what follows, then ".uue"
// ("report.txt" gives "report.uue", "archive" gives "archive.uue").
std::string uuencodeName(std::string_view name);
