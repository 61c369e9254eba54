// The component across sends: attachment slots that follow the list they describe, a cancel
// after a finished send, a reply time limit that counts only the server's time, and Data_Sent
// reports that name only what reached the socket.

#include "mail/SendMail.h"

#include "tests/mail/DialogueScript.h"
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/MailRecorder.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace std::literals;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;

namespace {

// A message to a real server, with what it saved taken apart by Python's email package.
class LifeCycleDelivery : public testing::Test {
protected:
    void SetUp() override
    {
        mail.setSMTP_Server("127.0.0.1");
        mail.setSMTP_Port(server.port());
        mail.setFROM_Address("ann@example.org");
        mail.setTO_Address("bob@example.org");
    }

    // Sends and returns the events; the message is the server's last.
    std::vector<std::string> send()
    {
        MailRecorder recorder(mail);
        mail.setAction(TMailAction::Send_Mail);
        EXPECT_TRUE(recorder.waitForDone(1, 30000));
        return recorder.events();
    }

    ParsedMessage lastMessage() const
    {
        const auto messages = server.messages();
        EXPECT_FALSE(messages.empty());
        return messages.empty() ? ParsedMessage{} : parseMessage(messages.back());
    }

    AiosmtpdServer server;
    TempDir dir;
    SendMail mail;
};

struct ListEdit {
    const char *name;
    std::function<void(SendMail &)> edit; // replaces the described line by "other.bin"
};

class SlotsFollowTheirLines
    : public LifeCycleDelivery
    , public testing::WithParamInterface<ListEdit> {};

// A slot describes its own line while that line names its file: once the owner writes or
// edits Attachments, the new file goes out as itself, never as the old file's bytes or name.
TEST_P(SlotsFollowTheirLines, AnotherFileOnTheLineGoesOutAsItself)
{
    TempDir::writeFile("described.txt", "the described file\r\n");
    TempDir::writeFile("other.bin", "other bytes\x01\x02");
    ASSERT_TRUE(mail.addTypedAttachment(
        {"shown-name.txt", AttachmentEncoding::QuotedPrintable, "text/plain", {}, "Described", "described.txt"}));
    ASSERT_NE(mail.attachmentSlot(1), nullptr);

    GetParam().edit(mail);
    EXPECT_EQ(mail.attachmentSlot(1), nullptr);
    const auto events = send();
    EXPECT_THAT(events, Contains("info Mail_Accepted "));

    const ParsedMessage message = lastMessage();
    ASSERT_EQ(message.parts.size(), 1u);
    EXPECT_EQ(message.parts[0].fileName, "other.bin");
    EXPECT_EQ(message.parts[0].contentType, "application/octet-stream");
    EXPECT_EQ(message.parts[0].data, "other bytes\x01\x02");
}

INSTANTIATE_TEST_SUITE_P(Rows, SlotsFollowTheirLines,
                         testing::Values(ListEdit{"list_written", [](SendMail &m) { m.setAttachments({"other.bin"}); }},
                                         ListEdit{"list_cleared_and_refilled",
                                                  [](SendMail &m) {
                                                      m.Attachments().clear();
                                                      m.Attachments().push_back("other.bin");
                                                  }},
                                         ListEdit{"line_replaced",
                                                  [](SendMail &m) { m.Attachments()[0] = "other.bin"; }}),
                         RowName());

// The slot still describes its line after a send, and a slot written after the list was
// cleared describes the new line.
TEST_F(LifeCycleDelivery, SlotsLastWhileTheirLinesDo)
{
    TempDir::writeFile("a.txt", "first");
    TempDir::writeFile("b.txt", "second");
    ASSERT_TRUE(mail.addTypedAttachment({{}, AttachmentEncoding::Base64, "text/plain", {}, {}, "a.txt"}));
    for (int send = 0; send < 2; ++send) {
        mail.ListTo().clear(); // TO_Address goes into it again
        this->send();
        const ParsedMessage message = lastMessage();
        ASSERT_EQ(message.parts.size(), 1u);
        EXPECT_EQ(message.parts[0].contentType, "text/plain");
        EXPECT_EQ(message.parts[0].data, "first");
    }

    mail.Attachments().clear();
    ASSERT_TRUE(mail.addTypedAttachment({{}, AttachmentEncoding::Base64, "text/csv", {}, {}, "b.txt"}));
    mail.ListTo().clear();
    send();
    const ParsedMessage message = lastMessage();
    ASSERT_EQ(message.parts.size(), 1u);
    EXPECT_EQ(message.parts[0].contentType, "text/csv");
    EXPECT_EQ(message.parts[0].data, "second");
}

// Reading the owner's input is not waiting on the server: a feed that takes longer than
// TimeoutReply before anything goes out does not end the send while the server idles.
TEST_F(LifeCycleDelivery, SlowLocalInputIsNotAReplyTimeout)
{
    mail.setTimeoutReply(1);
    int calls = 0;
    mail.setOnFeedData([&](SendMail *, std::string &data) {
        if (++calls > 2)
            return;
        std::this_thread::sleep_for(1200ms); // a slow pipe
        data = "piece " + std::to_string(calls) + "\r\n";
    });
    const auto events = send();
    EXPECT_THAT(events, Not(Contains("error Timeout Reply timed out")));
    EXPECT_TRUE(mail.MailSent());
    EXPECT_EQ(lastMessage().body, "piece 1\r\npiece 2\r\n");
}

// Cancel_SendMail after a send has ended still cancels: it drops a kept connection, clears
// the recipients and is followed by OnDone.
TEST(SendMailCancelAfterSend, KeptConnectionIsDropped)
{
    ScriptedLineServer server(opening()
                              + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go",
                                       "D:", "S: 250 queued", "X: wait"});
    SendMail mail;
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setKeepConnectionOpen(true);
    mail.setTO_Address("bob@example.org");
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone(1));
    ASSERT_TRUE(mail.MailSent());
    EXPECT_FALSE(server.waitForClose(300)); // kept open

    recorder.clear();
    mail.setAction(TMailAction::Cancel_SendMail);
    ASSERT_TRUE(recorder.waitForDone(2));
    EXPECT_TRUE(server.waitForClose(5000));
    EXPECT_THAT(recorder.events(), ElementsAre("done"));
    EXPECT_EQ(mail.lastMailError(), SendMailError::Cancelled);
    EXPECT_EQ(mail.TO_Address(), "");
    EXPECT_TRUE(mail.ListTo().empty());
}

TEST(SendMailCancelAfterSend, ClosedConnectionStillCancels)
{
    ScriptedLineServer server(opening()
                              + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go", "D:"}
                              + Script{"S: 250 queued", "C: QUIT", "S: 221 bye", "X: close"});
    SendMail mail;
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone(1));
    ASSERT_TRUE(mail.MailSent());
    EXPECT_EQ(mail.TO_Address(), "bob@example.org");

    recorder.clear();
    mail.setAction(TMailAction::Cancel_SendMail);
    ASSERT_TRUE(recorder.waitForDone(2));
    EXPECT_THAT(recorder.events(), ElementsAre("done"));
    EXPECT_EQ(mail.TO_Address(), "");
    EXPECT_TRUE(mail.ListTo().empty());
}

struct CancelPoint {
    const char *name;
    SendMailInfo info; // the report whose handler cancels
    std::string text; // ... when it carries this text
};

class DataSentOnCancel : public testing::TestWithParam<CancelPoint> {};

// Data_Sent names what the socket was given: after a cancel, the reports put together are
// exactly what the server received, whether the cancel came before the gathered message
// went out or after some of it had.
TEST_P(DataSentOnCancel, ReportsAreWhatTheServerGot)
{
    const CancelPoint &row = GetParam();
    ScriptedLineServer server(opening() + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go"});
    TempDir dir;
    TempDir::writeFile("small.txt", "a small file\r\n");
    TempDir::writeFile("large.bin", std::string(3 << 20, 'L'));
    SendMail mail;
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    mail.setMailText({"The text of the message.", "Its second line."});
    mail.setAttachments({"small.txt", "large.bin", "small.txt"});
    std::string reported;
    mail.setOnMailInfo([&](SendMail *sender, SendMailInfo info, std::string text) {
        if (info == SendMailInfo::Data_Sent)
            reported += text;
        if (info == row.info && text == row.text)
            sender->setAction(TMailAction::Cancel_SendMail);
    });
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    ASSERT_TRUE(server.waitForClose(5000));
    EXPECT_EQ(mail.lastMailError(), SendMailError::Cancelled);
    const std::string received = server.received();
    EXPECT_GT(reported.size(), 0u);
    EXPECT_EQ(reported.size(), received.size());
    EXPECT_TRUE(reported == received);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DataSentOnCancel,
    testing::Values(CancelPoint{"before_the_first_piece_went_out", SendMailInfo::Attachment_Started, "large.bin"},
                    // 2 MiB and a little of the file, at the end of a line of base64
                    CancelPoint{"after_pieces_went_out", SendMailInfo::Attachment_Progress, "2097600"}),
    RowName());

} // namespace
