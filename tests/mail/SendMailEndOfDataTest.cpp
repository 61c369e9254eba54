// RFC 5321 4.5.3.2.6: the reply to the end of the data is awaited ten minutes at least, as a
// server may be delivering the message meanwhile; every other reply keeps TimeoutReply.

#include "mail/SendMail.h"

#include "tests/mail/DialogueScript.h"
#include "tests/support/RowName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::Contains;
using testing::Not;

// Each row scripts an SMTP dialogue in which the server pauses 2500 ms before one reply, while the
// component's reply limit is one second. The test sends one message to bob and waits for it to
// end. It then checks that only a pause before the reply to the end of the data is waited out and
// the mail counts as sent. A pause before any other reply must fail the send with the timeout
// error.
struct LateReplyCase {
    const char *name;
    Script script;
    bool accepted;
};

class SendMailLateReplyTest : public testing::TestWithParam<LateReplyCase> {};

TEST_P(SendMailLateReplyTest, OnlyTheEndOfTheDataWaitsLonger)
{
    const LateReplyCase &row = GetParam();
    ScriptedLineServer server(row.script);
    SendMail mail;
    configure(mail, server);
    // One second is below the scripted 2500 ms pause, so only a longer wait for the end-of-data
    // reply lets the send succeed.
    mail.setTimeoutReply(1);
    mail.setTO_Address("bob@example.org");
    mail.setMailText({"text"});
    MailRecorder recorder(mail);
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone(1, 30000));
    EXPECT_EQ(mail.MailSent(), row.accepted);
    // The timeout error alone tells a refused row apart from one that failed for another reason.
    if (row.accepted)
        EXPECT_THAT(recorder.events(), Not(Contains("error Timeout Reply timed out")));
    else
        EXPECT_THAT(recorder.events(), Contains("error Timeout Reply timed out"));
}

// The pause sits after the data ("D:") in the accepted row, and before the RCPT or DATA reply in
// the refused rows. Those refused rows end in "X: wait" instead of QUIT.
INSTANTIATE_TEST_SUITE_P(
    Replies, SendMailLateReplyTest,
    testing::Values(LateReplyCase{"end_of_data",
                                  opening()
                                      + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go on",
                                               "D:", "W: 2500", "S: 250 queued", "C: QUIT", "S: 221 bye", "X: close"},
                                  true},
                    LateReplyCase{"recipient",
                                  opening() + Script{"C: RCPT TO:<bob@example.org>", "W: 2500", "S: 250 ok", "X: wait"},
                                  false},
                    LateReplyCase{"data_command",
                                  opening()
                                      + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "W: 2500",
                                               "S: 354 go on", "X: wait"},
                                  false}),
    RowName());
