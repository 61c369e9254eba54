#pragma once

// The digits of "=XX" escapes in quoted-printable and in encoded header words: upper case, as
// RFC 1521 5.1 requires.
inline constexpr char hexDigits[] = "0123456789ABCDEF";
