#pragma once

#include "mail/mime/Sizes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The longest run without blanks that a header value may hold as it is: it still fits on a
// folded line of maxLineLength characters with the blank that begins the line and two characters
// beside it (the quotes of a quoted name, the two blanks after a header value). A value with a
// longer run goes as encoded words, which fold.
inline constexpr std::size_t longestFoldableWord = maxLineLength - 3;

// Whether the text holds a run without blanks longer than longestFoldableWord.
bool hasUnfoldableWord(std::string_view text);

// A header line as the lines it goes out in (RFC 5322 2.2.3): unchanged when it is no longer
// than a line may be (maxLineLength; 76 for a line that holds encoded words, RFC 2047 2),
// otherwise broken before blanks, each line as long as fits and none of blanks alone. A run too
// long for a line stays whole on a line of its own. The lines joined again, without their
// CR LF, are the line as it was given.
std::vector<std::string> foldHeaderLine(std::string_view line);
