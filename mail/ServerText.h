#pragma once

#include <string_view>

// What an SMTP_Server text names.
enum class ServerText {
    DottedAddress, // four decimal numbers from 0 to 255, without leading zeros: "192.0.2.25"
    HostName, // looked up: every text that does not begin with a digit, and "1and1.example"
    // Begins with a digit and is no address, nor a name whose last label begins with a letter:
    // "1.2.3.4.5", "127.0.0.1x", "300.1.2.3", "127.1", "010.0.0.1"
    Neither,
};

// A text that begins with a digit is an address only when it is one in full; otherwise it is
// a host name when its last label begins with a letter (RFC 1123 2.1: the highest-level label
// of a host name is alphabetic, so a name never looks like an address), and neither when it
// does not. Leading zeros are refused, since the sockets library would read "010" as octal.
// Texts that begin with anything else are host names, as they always were.
ServerText classifyServerText(std::string_view text);
