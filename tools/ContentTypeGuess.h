#pragma once

#include <string>

// The content type that a file's name and first bytes suggest, from the system's MIME database;
// empty when nothing more is known of it than the mail component's own default,
// application/octet-stream, or when the type would not fit an attachment's content type.
std::string guessContentType(const std::string &path);
