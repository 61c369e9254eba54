#pragma once

#include <string>

// `times` copies of `word` separated by blanks: a text long enough to be folded at the blanks.
inline std::string words(const std::string &word, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += (i ? " " : "") + word;
    return text;
}
