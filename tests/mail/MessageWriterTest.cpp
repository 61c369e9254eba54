// The message writer without a socket: what it hands its sink and reports, where a cancel
// stops it, and what it settles in an attachment's slot.

#include "mail/MessageWriter.h"
#include "mail/PackedLines.h"

#include "tests/support/NonRegularFiles.h"
#include "tests/support/Python.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <QByteArray>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

using namespace std::literals;
using testing::ElementsAreArray;

namespace {

const std::string boundary = "==b==";

// Records what the writer hands over, as "line ...", "text ..." and "info MEMBER ...". Like
// the mail component it sends nothing once aborted but still passes reports on; `abortAt`
// aborts as soon as an entry equal to it is recorded, and `onEntry` runs for every entry.
class RecordingSink : public MessageSink {
public:
    std::vector<std::string> entries;
    std::string abortAt;
    std::function<void(const std::string &entry)> onEntry;
    bool eachLineReported = true; // whether Data_Sent and Attachment_Progress reach anyone

    void SendLine(std::string_view text) override { record("line " + std::string(text)); }
    void SendText(std::string_view text) override { record("text " + std::string(text)); }
    void SendData(const char *data, std::size_t length) override { record("text " + std::string(data, length)); }
    void DoMailInfo(SendMailInfo info, std::string_view text) override
    {
        entries.push_back("info " + std::string(sendMailInfoName(info)) + " " + std::string(text));
        recorded();
    }
    bool reported(SendMailInfo info) const override
    {
        return eachLineReported || (info != SendMailInfo::Data_Sent && info != SendMailInfo::Attachment_Progress);
    }
    bool aborted() const override { return m_aborted; }

    // What went to the "server": lines with their CR LF, texts as they are.
    std::string wire() const
    {
        std::string bytes;
        for (const std::string &entry : entries) {
            if (entry.starts_with("line "))
                bytes += entry.substr(5) + "\r\n";
            else if (entry.starts_with("text "))
                bytes += entry.substr(5);
        }
        return bytes;
    }

private:
    void record(std::string entry)
    {
        if (m_aborted)
            return;
        entries.push_back(std::move(entry));
        recorded();
    }

    void recorded()
    {
        m_aborted = m_aborted || entries.back() == abortAt;
        if (onEntry)
            onEntry(entries.back());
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

const std::string partStart = "line --==b==";

// A file of CR LF text lines, larger than one read, that every encoding carries.
std::string textFile(std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "line " + std::to_string(text.size()) + " of the attachment\r\n";
    return text;
}

enum class Change { Truncated, Grown, TruncatedAndAborted };

struct ChangeCase {
    const char *name;
    AttachmentEncoding encoding;
    Change change;
};

class AttachmentChangedTest : public testing::TestWithParam<ChangeCase> {};

// The file changes once it is open, as its part begins. A writer notices the change where it
// shows (a read comes short, or the file goes on past the size it had) and the part is reported
// as failed, whatever was already sent of it; a writer whose send is aborted at that moment
// stops at once and reads no further, so it meets no change.
TEST_P(AttachmentChangedTest, IsReportedOrNotReadAfterAnAbort)
{
    const ChangeCase &row = GetParam();
    TempDir dir;
    const std::string content = textFile(300000);
    TempDir::writeFile("data.txt", content);
    RecordingSink sink;
    if (row.change == Change::TruncatedAndAborted)
        sink.abortAt = partStart;
    sink.onEntry = [&](const std::string &entry) {
        if (entry != partStart)
            return;
        if (row.change == Change::Grown)
            TempDir::writeFile("data.txt", content + "more\r\n");
        else
            std::filesystem::resize_file("data.txt", 1000);
    };
    MessageWriter writer(sink, boundary);
    AttachmentSlot slot{"", row.encoding, "", "", "", "data.txt"};
    writer.writeAttachment("data.txt", &slot);
    ASSERT_THAT(sink.entries, testing::Contains(partStart));
    if (row.change == Change::TruncatedAndAborted)
        EXPECT_THAT(sink.entries, testing::Not(testing::Contains("info Attachment_Failed data.txt")));
    else
        EXPECT_EQ(sink.entries.back(), "info Attachment_Failed data.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AttachmentChangedTest,
    testing::Values(ChangeCase{"base64_truncated", AttachmentEncoding::Base64, Change::Truncated},
                    ChangeCase{"base64_grown", AttachmentEncoding::Base64, Change::Grown},
                    ChangeCase{"base64_aborted", AttachmentEncoding::Base64, Change::TruncatedAndAborted},
                    ChangeCase{"quoted_printable_truncated", AttachmentEncoding::QuotedPrintable, Change::Truncated},
                    ChangeCase{"quoted_printable_grown", AttachmentEncoding::QuotedPrintable, Change::Grown},
                    ChangeCase{"quoted_printable_aborted", AttachmentEncoding::QuotedPrintable,
                               Change::TruncatedAndAborted},
                    ChangeCase{"uuencode_truncated", AttachmentEncoding::Uuencode, Change::Truncated},
                    ChangeCase{"uuencode_grown", AttachmentEncoding::Uuencode, Change::Grown},
                    ChangeCase{"uuencode_aborted", AttachmentEncoding::Uuencode, Change::TruncatedAndAborted},
                    ChangeCase{"plain_truncated", AttachmentEncoding::PlainText, Change::Truncated},
                    ChangeCase{"plain_grown", AttachmentEncoding::PlainText, Change::Grown},
                    ChangeCase{"plain_aborted", AttachmentEncoding::PlainText, Change::TruncatedAndAborted}),
    RowName());

class UnreadableAttachmentTest : public testing::TestWithParam<NonRegularFile> {};

// What is not a regular file has no size to carry and may have no end: every encoding refuses
// it before its part begins, and a FIFO without a writer does not hold the writer.
TEST_P(UnreadableAttachmentTest, FailsBeforeThePart)
{
    TempDir dir;
    const std::string path = GetParam().make();
    for (const AttachmentEncoding encoding :
         {AttachmentEncoding::NotChosen, AttachmentEncoding::Base64, AttachmentEncoding::QuotedPrintable,
          AttachmentEncoding::Uuencode, AttachmentEncoding::PlainText}) {
        RecordingSink sink;
        MessageWriter writer(sink, boundary);
        AttachmentSlot slot{"", encoding, "", "", "", path};
        writer.writeAttachment(path, &slot);
        EXPECT_THAT(sink.entries,
                    ElementsAreArray({"info Attachment_Started " + path, "info Attachment_Failed " + path}))
            << int(encoding);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UnreadableAttachmentTest, testing::ValuesIn(nonRegularFiles()), RowName());

// Whether each base64 line is reported or whole blocks go at once, the same bytes go out, and
// they decode to the file.
TEST(MessageWriterTest, Base64BlocksCarryTheSameBytesAsLines)
{
    TempDir dir;
    std::mt19937 random(7);
    std::string content(3 * 2280 + 100, '\0');
    for (char &c : content)
        c = char(random());
    TempDir::writeFile("data.bin", content);
    std::string wires[2];
    for (const bool eachLine : {true, false}) {
        RecordingSink sink;
        sink.eachLineReported = eachLine;
        MessageWriter writer(sink, boundary);
        writer.SendBase64Attachment("data.bin", "", "application/octet-stream", "", "");
        wires[eachLine] = sink.wire();
    }
    EXPECT_EQ(wires[0], wires[1]);
    const std::string body = wires[1].substr(wires[1].find("\r\n\r\n") + 4);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body)).toStdString(), content);
}

// The text goes in blocks of 2048 bytes gathered across its lines, each followed by CR LF:
// 7-bit as it is, 8-bit quoted-printable, with a Text_Progress per block.
TEST(MessageWriterTest, TextBlocksAreGatheredAcrossLines)
{
    for (const char *last : {"end", "end \xe9"}) {
        SCOPED_TRACE(last);
        StringList lines;
        std::string joined;
        for (std::size_t length = 0; joined.size() < 4500; length = (length + 37) % 300) {
            lines.push_back(std::string(length, char('a' + length % 26)));
            joined += lines.back() + "\r\n";
        }
        lines.push_back(last);
        joined += std::string(last) + "\r\n";
        RecordingSink sink;
        MessageWriter writer(sink, boundary);
        ASSERT_TRUE(writer.writeHeader({"", "f@example.org", none, none, "", none, lines, false}));
        sink.entries.clear();
        writer.writeText();
        std::vector<std::string> progress;
        std::string body;
        for (const std::string &entry : sink.entries) {
            if (entry.starts_with("info Text_Progress "))
                progress.push_back(entry.substr(19));
            else if (entry.starts_with("text "))
                body += entry.substr(5);
        }
        EXPECT_EQ(sink.entries.front(), "info Text_Size " + std::to_string(joined.size()));
        EXPECT_EQ(progress, (std::vector<std::string>{"2048", "4096", std::to_string(joined.size())}));
        if (std::string(last).find('\xe9') == std::string::npos) {
            EXPECT_EQ(body, joined);
        } else {
            EXPECT_EQ(runPython("import sys, quopri; "
                                "sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))",
                                body),
                      joined);
        }
    }
}

// Lines given packed are the same message as lines given one a string: the same header
// choices (8-bit, quoted-printable) and the same text, across pieces of the packing too.
TEST(MessageWriterTest, PackedLinesWriteTheSameMessage)
{
    const std::string longLine(1200, 'x'); // longer than a line may go unencoded
    const std::string piece(700 * 1024, 'p'); // two of them do not fit one piece
    for (const StringList &lines : {StringList{"plain", "", "text"}, StringList{"caf\xe9", "", ""},
                                    StringList{longLine, "after"}, StringList{piece, "between", piece, ""}}) {
        PackedLines packed;
        for (const std::string &line : lines)
            packed.append(line);
        std::string wires[2];
        for (int way = 0; way < 2; ++way) {
            RecordingSink sink;
            MessageWriter writer(sink, boundary);
            const MessageText text = way == 0 ? MessageText(lines) : MessageText(packed);
            ASSERT_TRUE(writer.writeHeader({"", "f@example.org", none, none, "s", none, text, false}));
            writer.writeText();
            wires[way] = sink.wire();
        }
        EXPECT_EQ(wires[1], wires[0]);
        EXPECT_EQ(packed.lineCount(), lines.size());
    }
}

// The opt-ins of an owner that composes mail for today's mail clients, one at a time over the
// same message: none set writes the bytes of the first design; each set changes only what it
// names. The text is UTF-8 with a line of its own longer than fits unencoded, so it goes
// quoted-printable; the owner's entity is a multipart that must go out as written.
struct OptInCase {
    const char *name;
    bool cleanHeaders = false;
    bool textLineBreaks = false;
    bool ownerEntity = false;
    std::string wire;
};

class MessageWriterOptInTest : public testing::TestWithParam<OptInCase> {};

TEST_P(MessageWriterOptInTest, WritesTheMessage)
{
    const OptInCase &row = GetParam();
    const StringList to = {"me@example.org"};
    const StringList headers = {"X-Term: caf\xc3\xa9\x07 ", "List-Id: <a.b.localhost>"};
    const StringList text = row.ownerEntity ? StringList{"Content-Type: multipart/mixed; boundary=\"x\"",
                                                         "",
                                                         "--x",
                                                         "Content-Type: text/plain",
                                                         "",
                                                         "hi",
                                                         "--x--"}
                                            : StringList{"first line", "caf\xc3\xa9 ", std::string(80, '=')};
    RecordingSink sink;
    MessageWriter writer(sink, boundary);
    ASSERT_TRUE(
        writer.writeHeader({"Ren\xc3\xa9\x1b (a.b)", "f@example.org", to, none, "Bell\x07 caf\xc3\xa9", headers, text,
                            false, "UTF-8", false, row.cleanHeaders, row.textLineBreaks, row.ownerEntity}));
    writer.writeText();
    EXPECT_EQ(sink.wire(), row.wire);
}

// clang-format off
const std::string optInFrom = "From: =?ISO-8859-1?Q?Ren=C3=A9=1B_=28a=2Eb=29?= <f@example.org>\r\n";
const std::string optInHeader = "To: me@example.org;\r\n"
                                "Subject: =?UTF-8?Q?Bell=07_caf=C3=A9?=  \r\n"
                                "Mime-Version: 1.0\r\n";
const std::string optInTextType = "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
                                  "Content-Transfer-Encoding: quoted-printable\r\n";
const std::string optInExtra = "X-Term: =?ISO-8859-1?Q?caf=C3=A9=07_?=  \r\n"
                               "List-Id: <a.b.localhost>  \r\n\r\n";
const std::string cleanHeader = "From: =?UTF-8?Q?Ren=C3=A9_=28a=2Eb=29?= <f@example.org>\r\n"
                                "To: me@example.org\r\n"
                                "Subject: =?UTF-8?Q?Bell_caf=C3=A9?=\r\n"
                                "Mime-Version: 1.0\r\n";
const std::string cleanExtra = "X-Term: =?UTF-8?Q?caf=C3=A9?=\r\n"
                               "List-Id: <a.b.localhost>\r\n";
const std::string encodedBreaks = "first=20line=0D=0Acaf=C3=A9=20=0D=0A=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=\r\n"
                                  "=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=\r\n"
                                  "=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=\r\n"
                                  "=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=0D=0A\r\n";
const std::string keptBreaks = "first=20line\r\n"
                               "caf=C3=A9=20\r\n"
                               "=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=\r\n"
                               "=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=\r\n"
                               "=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=3D=\r\n"
                               "=3D=3D=3D=3D=3D=3D=3D=3D\r\n\r\n";
const std::string entity = "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n"
                           "--x\r\nContent-Type: text/plain\r\n\r\nhi\r\n--x--\r\n";
INSTANTIATE_TEST_SUITE_P(
    Rows, MessageWriterOptInTest,
    testing::Values(
        OptInCase{.name = "first_design", .wire = optInFrom + optInHeader + optInTextType + optInExtra + encodedBreaks},
        OptInCase{.name = "clean_headers", .cleanHeaders = true,
                  .wire = cleanHeader + optInTextType + cleanExtra + "\r\n" + encodedBreaks},
        OptInCase{.name = "text_line_breaks", .textLineBreaks = true,
                  .wire = optInFrom + optInHeader + optInTextType + optInExtra + keptBreaks},
        OptInCase{.name = "owner_entity", .ownerEntity = true,
                  .wire = optInFrom + optInHeader + optInExtra.substr(0, optInExtra.size() - 2) + entity},
        OptInCase{.name = "all_three", .cleanHeaders = true, .textLineBreaks = true, .ownerEntity = true,
                  .wire = cleanHeader + cleanExtra + entity}),
    RowName());
// clang-format on

// Appending packed lines moves their pieces: the order of the lines is kept, and the bytes
// counted are those of both.
TEST(PackedLines, AppendKeepsTheOrderOfBoth)
{
    PackedLines first;
    first.append("one");
    PackedLines second;
    second.append("");
    second.append(std::string(2 << 20, 'b')); // a line longer than a piece
    second.append("three");
    first.append(std::move(second));
    first.append("four");
    std::vector<std::size_t> sizes;
    first.forEach([&](std::string_view line) {
        sizes.push_back(line.size());
        return true;
    });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 0, 2 << 20, 5, 4}));
    EXPECT_EQ(first.crlfBytes(), 3 + 0 + (2u << 20) + 5 + 4 + 5 * 2);
    EXPECT_TRUE(second.empty());
}

} // namespace
