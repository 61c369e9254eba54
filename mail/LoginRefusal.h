#pragma once

#include <string_view>

// What a mail provider that takes no more passwords answers a password login with, told apart
// from a wrong password: Outlook.com's and Microsoft 365's "535 5.7.139 ... basic
// authentication is disabled" (or 5.7.3 with the same words), Gmail's "534 5.7.9
// Application-specific password required". `reply` is the reply line that refused AUTH, as
// lastReply gives it (the first line of a reply of several is enough).
bool refusesPasswords(std::string_view reply);

// The words for such a refusal; each caller adds where the user signs in with OAuth2 there.
inline constexpr std::string_view passwordsRefusedWords =
    "this provider no longer accepts passwords: sign in with OAuth2";
