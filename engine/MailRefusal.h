#pragma once

#include "mail/SendMailTypes.h"

#include <string>
#include <string_view>

// What a mail server's refusal of a mail is about: the message itself, which no later try
// would change (too large, its content refused), or the server's state (a quota, a rate, a
// full mailbox, a policy, a refused sender or recipient, a reply that says nothing clearer),
// which passes. Read from the reply's code, its enhanced status code (RFC 3463, the registry of
// RFC 5248) and its words, the command it answers and the mail component's error.
struct MailRefusal {
    enum class Kind {
        TooLarge, // the message: too large for the server
        Content, // the message: its content refused
        ServerState, // the server, for now: the match waits for a later mail
    };

    Kind kind = Kind::ServerState;

    // reply: the server's last reply line ("552 5.3.4 Message too big"); command: the command
    // it answers as SendMail::lastCommand() shows it ("." for the end of the data).
    static MailRefusal of(std::string_view reply, std::string_view command, SendMailError error);

    // Refused for good, for what the message is: the user is told of the match in a notice.
    bool isFinal() const { return kind != Kind::ServerState; }
    // Why a final refusal was made, in words for the user; empty for the server's state.
    std::string words() const;
};
