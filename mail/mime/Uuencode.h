#pragma once

#include <string>
#include <string_view>

// One block of uuencoded lines: each run of 45 bytes becomes "M" and 60 characters, a shorter
// rest one line led by the character 32 + its length, every 3 bytes four characters of the
// table where value v is the character 32 + v (a missing last byte or two count as 32). Every
// line ends in CR LF. The attachment writer hands blocks of 1800 bytes (40 full lines).
std::string EncodeUuencodeBlock(std::string_view bytes);
