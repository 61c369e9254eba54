// The message writer without a socket: what it hands its sink and reports, where a cancel
// stops it, and what it settles in an attachment's slot.

#include "mail/MessageWriter.h"

#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace std::literals;
using testing::ElementsAreArray;

namespace {

const std::string boundary = "==b==";

// Records what the writer hands over, as "line ...", "text ..." and "info MEMBER ...". Like
// the mail component it sends nothing once aborted but still passes reports on; `abortAt`
// aborts as soon as an entry equal to it is recorded.
class RecordingSink : public MessageSink {
public:
    std::vector<std::string> entries;
    std::string abortAt;

    void SendLine(std::string_view text) override { record("line " + std::string(text)); }
    void SendText(std::string_view text) override { record("text " + std::string(text)); }
    void SendData(const char *data, std::size_t length) override { record("text " + std::string(data, length)); }
    void DoMailInfo(SendMailInfo info, std::string_view text) override
    {
        entries.push_back("info " + std::string(sendMailInfoName(info)) + " " + std::string(text));
        m_aborted = m_aborted || entries.back() == abortAt;
    }
    bool aborted() const override { return m_aborted; }

private:
    void record(std::string entry)
    {
        if (m_aborted)
            return;
        entries.push_back(std::move(entry));
        m_aborted = entries.back() == abortAt;
    }

    bool m_aborted = false;
};

const StringList none;

std::string repeated(const std::string &text, int times)
{
    std::string result;
    while (times-- > 0)
        result += text;
    return result;
}

TEST(MessageWriterTest, CancelBeforeARecipientLineEndsTheHeader)
{
    RecordingSink sink;
    sink.abortAt = "line To: a@example.org;";
    MessageWriter writer(sink, boundary);
    const StringList to = {"a@example.org", "b@example.org|B"};
    const StringList cc = {"c@example.org"};
    EXPECT_FALSE(writer.writeHeader({"", "f@example.org", to, cc, "Subject", none, none, false}));
    EXPECT_THAT(sink.entries, ElementsAreArray({"line From:  <f@example.org>"s, "line To: a@example.org;"s}));
}

// A cancel from a progress report: the line in hand is the last, and no more progress follows
// (nor the final report of the padding group).
TEST(MessageWriterTest, CancelStopsBase64Progress)
{
    TempDir dir;
    TempDir::writeFile("data.bin", std::string(200, 'a'));
    RecordingSink sink;
    sink.abortAt = "info Attachment_Progress 57";
    MessageWriter writer(sink, boundary);
    writer.SendBase64Attachment("data.bin", "", "application/octet-stream", "", "attachment");
    EXPECT_THAT(sink.entries, ElementsAreArray({"info Attachment_Started data.bin"s, "line --==b=="s,
                                                "line Content-Type: application/octet-stream; name=\"data.bin\""s,
                                                "line Content-Transfer-Encoding: base64"s,
                                                "line Content-Disposition: attachment; filename=\"data.bin\""s,
                                                "line "s, "info Attachment_Size 200"s, "line " + repeated("YWFh", 19),
                                                "info Attachment_Progress 57"s}));
}

// An encoding still to be chosen is chosen once and kept in the slot, with the default type
// and disposition; an unreadable file is reported by the path Attachments names, and the
// writer goes on.
TEST(MessageWriterTest, SlotIsSettledAndUnreadableFileReported)
{
    TempDir dir;
    TempDir::writeFile("note.txt", "hello");
    RecordingSink sink;
    MessageWriter writer(sink, boundary);
    AttachmentSlot slot{"", AttachmentEncoding::NotChosen, "", "", "", "note.txt"};
    writer.writeAttachment("note.txt", &slot);
    EXPECT_EQ(slot.encoding, AttachmentEncoding::PlainText);
    EXPECT_EQ(slot.contentType, "application/octet-stream");
    EXPECT_EQ(slot.disposition, "attachment");
    EXPECT_EQ(sink.entries.back(), "line hello");

    AttachmentSlot missing{"", AttachmentEncoding::NotChosen, "", "", "", "gone.bin"};
    writer.writeAttachment("as listed.bin", &missing);
    EXPECT_EQ(missing.encoding, AttachmentEncoding::Base64);
    EXPECT_THAT(sink.entries, testing::Contains("info Attachment_Failed as listed.bin"));
    writer.writeClosingBoundary();
    EXPECT_EQ(sink.entries[sink.entries.size() - 2], "line --==b==--");
}

} // namespace
