// The form of the engine's mails against a real news server (INN) and a real mail server
// (aiosmtpd): a real mail indexer threads the mail of a reply with its parent's, the headers
// read by Python's email package carry the article's identity, and a MIME article arrives
// with every part decoding to the bytes that were posted.

#include "tests/engine/InnFixture.h"
#include "tests/support/Command.h"
#include "tests/support/Python.h"
#include "tests/support/RowName.h"

#include <QDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

std::string fileBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The header lines of a received mail, as they went over the wire.
std::vector<std::string> rawHeaderLines(const std::filesystem::path &mail)
{
    const std::string bytes = fileBytes(mail);
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end = bytes.find("\r\n"); end != std::string::npos && end != at; end = bytes.find("\r\n", at)) {
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// What a notmuch of the test's own, over a Maildir of the received mails, answers.
class Indexer {
public:
    explicit Indexer(const std::vector<std::filesystem::path> &mails)
    {
        const std::filesystem::path home = std::filesystem::absolute("notmuch-home");
        const std::filesystem::path maildir = home / "Maildir";
        for (const char *folder : {"cur", "new", "tmp"})
            std::filesystem::create_directories(maildir / folder);
        for (std::size_t i = 0; i < mails.size(); ++i)
            std::filesystem::copy_file(mails[i], maildir / "new" / ("mail" + std::to_string(i)));
        const std::filesystem::path config = home / "notmuch-config";
        std::ofstream(config) << "[database]\npath=" << maildir.string()
                              << "\n[user]\nname=Me\nprimary_email=me@example.test\n[new]\ntags=new\n";
        m_environment.insert("HOME", QString::fromStdString(home.string()));
        m_environment.insert("NOTMUCH_CONFIG", QString::fromStdString(config.string()));
        const CommandResult indexed = run({"new"});
        EXPECT_EQ(indexed.exitCode, 0) << indexed.err;
    }

    CommandResult run(const QStringList &arguments) const { return runCommand("notmuch", arguments, m_environment); }

private:
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

std::string header(const ParsedMessage &mail, const std::string &name)
{
    const std::vector<std::string> values = mail.header(name);
    return values.size() == 1 ? values[0] : "(" + std::to_string(values.size()) + " " + name + " fields)";
}

} // namespace

// An article and a reply to it: notmuch puts both mails in one thread, and each mail carries its
// article's Message-ID, References, In-Reply-To (the reply has none of its own: the last of its
// References stands in), Date, the author and group as the name in From, List-Id,
// X-Newsgroups and the term; no header line ends in ";" or a blank or holds a control
// character.
TEST_F(EngineInnTest, ReplyThreadsUnderItsArticle)
{
    const std::string group = freshGroup("thread");
    const std::string other = freshGroup("thread-other");
    const std::string parentId = innServer().post(
        makeArticle({{"From", "=?UTF-8?Q?J=C3=B6rg_=07Doe?= <jorg@example.test>"},
                     {"Newsgroups", group + "," + other},
                     {"Subject", "match: a question"},
                     {"Date", "Tue, 01 Dec 2026 10:00:00 +0100"}},
                    "Is this thing on?\n"));
    const std::string replyId = innServer().post(makeArticle({{"From", "bob@example.test (Bob Smith)"},
                                                              {"Newsgroups", group},
                                                              {"Subject", "Re: match: a question"},
                                                              {"References", "<older@example.test> " + parentId}},
                                                             "It is.\n"));
    EngineConfig settings = config(group);
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    const auto mails = smtp.messages();
    ASSERT_EQ(mails.size(), 2u) << engineLog();

    const Indexer notmuch(mails);
    const CommandResult threads = notmuch.run({"search", "--output=threads", "--", "*"});
    EXPECT_EQ(threads.exitCode, 0) << threads.err;
    EXPECT_THAT(threads.out, MatchesRegex("thread:[0-9a-f]+\n")) << "the two mails are not one thread";
    const CommandResult messages = notmuch.run({"search", "--output=messages", "--", "*"});
    EXPECT_THAT(messages.out, HasSubstr("id:" + parentId.substr(1, parentId.size() - 2) + "\n"));
    EXPECT_THAT(messages.out, HasSubstr("id:" + replyId.substr(1, replyId.size() - 2) + "\n"));

    const ParsedMessage parent = parseMessage(mails[0]);
    const ParsedMessage reply = parseMessage(mails[1]);
    EXPECT_EQ(header(parent, "Message-ID"), parentId);
    EXPECT_THAT(parent.header("References"), IsEmpty());
    EXPECT_THAT(parent.header("In-Reply-To"), IsEmpty());
    EXPECT_EQ(header(parent, "Date"), "Tue, 01 Dec 2026 10:00:00 +0100");
    // BEL in the author's encoded word is a blank; the name is UTF-8, "ö" arrives.
    EXPECT_THAT(parent.addresses,
                ElementsAre(ParsedMessage::Address{"From", "J\xf6rg  Doe (" + group + ")", "me@example.test"},
                            ParsedMessage::Address{"To", "", "me@example.test"}));
    EXPECT_EQ(header(parent, "List-Id"), "<" + group + ".localhost>");
    EXPECT_EQ(header(parent, "X-Newsgroups"), group + "," + other);
    EXPECT_EQ(header(parent, "X-Vorpa-Term"), "match");

    EXPECT_EQ(header(reply, "Message-ID"), replyId);
    EXPECT_EQ(header(reply, "References"), "<older@example.test> " + parentId);
    EXPECT_EQ(header(reply, "In-Reply-To"), parentId);
    // The server gave the reply its date.
    EXPECT_THAT(header(reply, "Date"), MatchesRegex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                    "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}"));
    EXPECT_EQ(reply.addresses.at(0).name, "Bob Smith (" + group + ")");
    EXPECT_EQ(header(reply, "List-Id"), "<" + group + ".localhost>");

    for (const std::filesystem::path &mail : mails) {
        for (const std::string &line : rawHeaderLines(mail)) {
            SCOPED_TRACE(line);
            EXPECT_FALSE(line.ends_with(';') || line.ends_with(' ') || line.ends_with('\t'));
            EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return c >= 0 && c < 32; }));
        }
    }
}

// A MIME article posted to INN, and its mail: multipart/mixed, a first text part with the
// group, the term and the news: link, then the article's own entity, each leaf of which
// decodes to the bytes of the posted leaf (text compared line by line: a line break is a line
// break in either form). Leaves that went 8-bit are quoted-printable now.
struct MimeCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> contentFields;
    std::string body;
};

class EngineMimeForwardTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<MimeCase> {};

// Compares the leaves of the posted article (argv[1]) with those of the mail (argv[2]) after
// its first part; prints "same" and the leaves' types, or what differs.
constexpr const char *compareLeaves = R"(
import email, email.policy, sys
def parsed(path):
    with open(path, "rb") as f:
        return email.message_from_bytes(f.read().replace(b"\r\n", b"\n"), policy=email.policy.compat32)
def leaves(message):
    return [part for part in message.walk() if not part.is_multipart()]
def payload(part):
    data = part.get_payload(decode=True) or b""
    return data.replace(b"\r\n", b"\n") if part.get_content_maintype() == "text" else data
posted, mail = parsed(sys.argv[1]), parsed(sys.argv[2])
if mail.get_content_type() != "multipart/mixed":
    sys.exit("the mail is " + mail.get_content_type())
first = mail.get_payload()[0]
if b"news:" not in first.get_payload(decode=True):
    sys.exit("no news: link in the first part")
want, got = leaves(posted), leaves(mail)[1:]
if len(want) != len(got):
    sys.exit("%d leaves posted, %d mailed" % (len(want), len(got)))
for a, b in zip(want, got):
    if a.get_content_type() != b.get_content_type() or a.get_params() != b.get_params():
        sys.exit("type %s %s against %s %s" % (a.get_content_type(), a.get_params(), b.get_content_type(), b.get_params()))
    if payload(a) != payload(b):
        sys.exit("%s differs: %r against %r" % (a.get_content_type(), payload(a)[:200], payload(b)[:200]))
print("same " + " ".join(part.get_content_type() + "/" + str(part["Content-Transfer-Encoding"]) for part in got))
)";

TEST_P(EngineMimeForwardTest, PartsDecodeToThePostedBytes)
{
    const MimeCase &row = GetParam();
    const std::string group = freshGroup(row.name);
    std::vector<std::pair<std::string, std::string>> fields = {{"From", "Ann Example <ann@example.test>"},
                                                               {"Newsgroups", group},
                                                               {"Subject", "match mime"},
                                                               {"MIME-Version", "1.0"}};
    fields.insert(fields.end(), row.contentFields.begin(), row.contentFields.end());
    const std::string posted = makeArticle(fields, row.body);
    const std::string messageId = innServer().post(posted);
    config(group).write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    const auto mails = smtp.messages();
    ASSERT_EQ(mails.size(), 1u) << engineLog();
    TempDir::writeFile("posted.eml", posted);
    const std::string compared = runPython(compareLeaves, {},
                                           {"posted.eml", QString::fromStdString(mails[0].string())});
    EXPECT_THAT(compared, ::testing::StartsWith("same ")) << compared;
    const std::string wire = fileBytes(mails[0]);
    EXPECT_THAT(wire, HasSubstr("news:" + messageId.substr(1, messageId.size() - 2)));
    // Every line of the mail travels as it is: 7-bit, no longer than 998.
    std::size_t lineStart = 0;
    for (std::size_t end = wire.find("\r\n"); end != std::string::npos; end = wire.find("\r\n", lineStart)) {
        EXPECT_LE(end - lineStart, 998u);
        EXPECT_TRUE(std::all_of(wire.begin() + std::ptrdiff_t(lineStart), wire.begin() + std::ptrdiff_t(end),
                                [](char c) { return c > 0 && c != '\r'; }))
            << wire.substr(lineStart, std::min<std::size_t>(end - lineStart, 80));
        lineStart = end + 2;
    }
}

std::string randomBytes(std::size_t count)
{
    std::mt19937 random(31);
    std::string bytes(count, '\0');
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

std::string base64Lines(const std::string &bytes)
{
    const QByteArray encoded = QByteArray::fromStdString(bytes).toBase64();
    std::string lines;
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76).toStdString() + "\n";
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Articles, EngineMimeForwardTest,
    ::testing::Values(
        MimeCase{"binary_attachment",
                 {{"Content-Type", "multipart/mixed; boundary=\"outer\""}},
                 "Preamble.\n--outer\nContent-Type: text/plain; charset=us-ascii\n\nSee the file.\n--outer\n"
                 "Content-Type: application/octet-stream; name=\"data.bin\"\nContent-Transfer-Encoding: base64\n"
                 "Content-Disposition: attachment; filename=\"data.bin\"\n\n"
                     + base64Lines(randomBytes(3000)) + "--outer--\nEpilogue.\n"},
        MimeCase{"format_flowed",
                 {{"Content-Type", "text/plain; charset=UTF-8; format=flowed; delsp=yes"},
                  {"Content-Transfer-Encoding", "8bit"}},
                 "A flowed paragraph that goes \nover two lines, caf\xc3\xa9.\n\n> quoted \n> flowed\n-- \nAnn\n"},
        MimeCase{"latin1_8bit",
                 {{"Content-Type", "text/plain; charset=ISO-8859-1"}, {"Content-Transfer-Encoding", "8bit"}},
                 "Le caf\xe9 cr\xe8me co\xfbte 3\xa4.\n.A line that begins with a dot\nFrom the start\n"},
        MimeCase{"utf8_8bit",
                 {{"Content-Type", "text/plain; charset=UTF-8"}, {"Content-Transfer-Encoding", "8bit"}},
                 "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x82\xac\ntrailing blank \n"
                     + std::string(1200, 'x') + "\n"},
        MimeCase{"long_encoded_lines",
                 {{"Content-Type", "multipart/mixed; boundary=\"outer\""}},
                 "--outer\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
                     + QByteArray::fromStdString(randomBytes(1500)).toBase64().toStdString()
                     + "\n--outer\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: "
                       "quoted-printable\n\n"
                     + std::string(1100, 'q') + "=C3=A9=\nsoft\n--outer--\n"},
        MimeCase{"nested_multipart",
                 {{"Content-Type", "multipart/mixed;\n boundary=\"outer\""}},
                 "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n--inner\n"
                 "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\nGr\xc3\xbc\xc3\x9f"
                 "e\n--inner\nContent-Type: text/html; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\n"
                 "<p>Gr=C3=BC=C3=9Fe</p>\n--inner--\n--outer\nContent-Type: application/octet-stream\n"
                 "Content-Transfer-Encoding: 8bit\n\n"
                     + std::string("\x01\x02\xff\xfe\x80 bytes\n") + "--outer--\n"}),
    RowName());
