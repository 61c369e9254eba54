#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A uuencoded line carries 45 bytes; the attachment writer reads 40 lines' worth at a time.
inline constexpr std::size_t uuencodeLineBytes = 45;
inline constexpr std::size_t uuencodeBlockBytes = 40 * uuencodeLineBytes;

// One block of uuencoded lines: each run of 45 bytes becomes "M" and 60 characters, a shorter
// rest one line led by the character 32 + its length, every 3 bytes four characters of the
// table where value v is the character 32 + v (a missing last byte or two count as 32). Every
// line ends in CR LF.
std::string EncodeUuencodeBlock(std::string_view bytes);
