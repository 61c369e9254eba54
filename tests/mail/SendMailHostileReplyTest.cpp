// Replies no sound server sends: a message counts as accepted only on a positive completion
// reply to its end, a reply that comes before its command ends the send, a reply is bounded in
// time as a whole, bytes no reply may hold end the send at once, and the reply to QUIT ends
// the session.

#include "tests/mail/DialogueScript.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::literals;

namespace {

const Script toBob = {"C: RCPT TO:<bob@example.org>", "S: 250 ok"};
const Script bobsMessage = {"C: DATA",
                            "S: 354 go ahead",
                            "C: From: Ann <ann@example.org>",
                            "C: To: bob@example.org;",
                            "C: Mime-Version: 1.0",
                            "C: Content-Type: text/plain; charset=\"us-ascii\"",
                            "C: "};
const std::vector<std::string> toBobSent = {host, "info Recipient_Sent bob@example.org"};

void toBobWithin(SendMail &mail, int replySeconds)
{
    mail.setTO_Address("bob@example.org");
    mail.setTimeoutReply(replySeconds);
}

// The message to bob, its "." answered with `reply`, which is no acceptance: the send ends
// there and QUIT never goes out.
DialogueCase refusedEnd(const char *name, const std::string &reply)
{
    return {name, [](SendMail &m) { toBobWithin(m, 10); },
            opening() + toBob + bobsMessage + Script{"C: .", "S: " + reply, "X: wait"},
            toBobSent + std::vector<std::string>{"error Unexpected_Response Unexpected response: " + reply, "done"}};
}

// Hands the message text over in `pieces` pieces of `pieceBytes` bytes, one long line.
std::function<void(SendMail &)> feedsLongLine(int pieces, std::size_t pieceBytes)
{
    return [=](SendMail &m) {
        toBobWithin(m, 10);
        auto left = std::make_shared<int>(pieces);
        m.setOnFeedData([=](SendMail *, std::string &data) {
            if (*left > 0)
                data.assign(pieceBytes, 'x');
            --*left;
        });
    };
}

constexpr std::size_t feedPiece = 4 << 20;

INSTANTIATE_TEST_SUITE_P(
    HostileReplies, SendMailDialogueTest,
    testing::Values(
        // The end of the data answered by anything but a 2xx reply.
        refusedEnd("end_of_data_answered_354", "354 more please"),
        refusedEnd("end_of_data_answered_text", "hello there"),
        refusedEnd("end_of_data_answered_http", "HTTP/1.1 400 Bad Request"),
        refusedEnd("end_of_data_answered_2_alone", "2"), refusedEnd("end_of_data_answered_empty_line", ""),
        DialogueCase{"end_of_data_answered_multi_line_250", [](SendMail &m) { toBobWithin(m, 10); },
                     opening() + toBob + bobsMessage
                         + Script{"C: .", "S: 250-queued\r\n250 as 12", "C: QUIT", "S: 221 bye", "X: close"},
                     toBobSent + delivered},
        // Replies ahead of what they answer.
        DialogueCase{"every_reply_up_front",
                     [](SendMail &m) { toBobWithin(m, 10); },
                     Script{"S: 220 ready\r\n250 hello\r\n250 sender ok\r\n250 ok\r\n354 go\r\n250 queued\r\n221 bye",
                            "X: wait"},
                     {host, "error Unexpected_Response Reply out of sequence: 250 hello", "done"}},
        DialogueCase{"two_replies_to_one_command",
                     [](SendMail &m) { toBobWithin(m, 10); },
                     Script{"S: 220 ready", "C: HELO " + localHostName(), "S: 250 hello\r\n250 hello again", "X: wait"},
                     {host, "error Unexpected_Response Reply out of sequence: 250 hello again", "done"}},
        // The 250 comes while the client is still sending the 16 MB text, long before its end:
        // the "." never goes out, and the 554 after it is not waited for.
        DialogueCase{"reply_in_the_middle_of_the_data", feedsLongLine(4, feedPiece),
                     opening() + toBob
                         + Script{"C: DATA", "S: 354 go ahead", "C: From: Ann <ann@example.org>", "S: 250 early",
                                  "C: To: bob@example.org;", "C: Mime-Version: 1.0",
                                  "C: Content-Type: text/plain; charset=\"us-ascii\"",
                                  "C: ", "C: " + std::string(4 * feedPiece, 'x'), "S: 554 rejected", "X: wait"},
                     toBobSent
                         + std::vector<std::string>{"info Text_Progress " + std::to_string(feedPiece),
                                                    "info Text_Progress " + std::to_string(2 * feedPiece),
                                                    "info Text_Progress " + std::to_string(3 * feedPiece),
                                                    "info Text_Progress " + std::to_string(4 * feedPiece),
                                                    "error Unexpected_Response Reply out of sequence: 250 early",
                                                    "done"}},
        // The reply limit bounds a whole reply, however its bytes come.
        DialogueCase{"endless_multi_line_reply",
                     [](SendMail &m) { toBobWithin(m, 1); },
                     Script{"S: 220 ready", "C: HELO " + localHostName(), "R: 250-and more"},
                     {host, "error Timeout Reply timed out", "done"}},
        DialogueCase{"greeting_one_byte_at_a_time",
                     [](SendMail &m) { toBobWithin(m, 1); },
                     Script{"T: 220 one byte after another", "X: wait"},
                     {host, "error Timeout Reply timed out", "done"}},
        DialogueCase{"late_greeting",
                     [](SendMail &m) { toBobWithin(m, 1); },
                     Script{"W: 3000", "S: 220 too late", "X: wait"},
                     {host, "error Timeout Reply timed out", "done"}},
        DialogueCase{"slow_multi_line_greeting",
                     [](SendMail &m) { toBobWithin(m, 1); },
                     Script{"S: 220-welcome", "W: 700", "S: 220-still here", "W: 700", "S: 220 ready", "X: wait"},
                     {host, "error Timeout Reply timed out", "done"}},
        // Bytes no reply may hold end the send at once, with no line end to wait for.
        DialogueCase{"nul_in_the_greeting",
                     [](SendMail &m) { toBobWithin(m, 10); },
                     Script{"P: 220 rea\0dy"s, "X: wait"},
                     {host, "error Unexpected_Response Reply holds a NUL byte: 220 rea", "done"}},
        DialogueCase{"lines_ended_by_lf_alone",
                     [](SendMail &m) { toBobWithin(m, 10); },
                     Script{"P: 220-first\r\n220 second\n", "X: wait"},
                     {host, "error Unexpected_Response Reply line ended by LF alone: 220 second", "done"}},
        // The reply to QUIT ends the send, whether or not the server then closes.
        DialogueCase{"server_keeps_the_connection_after_221", [](SendMail &m) { toBobWithin(m, 1); },
                     opening() + toBob + bobsMessage
                         + Script{"C: .", "S: 250 queued", "C: QUIT", "S: 221 bye", "X: wait"},
                     toBobSent + delivered}),
    RowName());

} // namespace
