/*
 * Derives attachment names: a path's final component, and a uuencoded part's name.
 */
#include "mail/mime/AttachmentNames.h"

std::string fileNamePart(std::string_view path)
{
    const auto separator = path.find_last_of("\\:/");
    if (separator != std::string_view::npos)
        path.remove_prefix(separator + 1);
    return std::string(path.substr(0, 255));
}

std::string uuencodeName(std::string_view name)
{
    // Without a ".", rfind gives npos and the whole name stays.
    std::string result(name.substr(0, name.rfind('.')));
    result += ".uue";
    return result;
}
