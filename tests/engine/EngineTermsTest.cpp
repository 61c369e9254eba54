// The terms' language through a pass against INN: whole words, regular expressions, exclusions
// by header and by group, a header read for a prefix although its box is not ticked, letter
// case beyond ASCII, and a term that cannot be used left out with a line in the log.

#include "tests/engine/InnFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using ::testing::HasSubstr;

namespace {

std::string headerOf(const ParsedMessage &mail, const std::string &name)
{
    for (const auto &[field, value] : mail.headers)
        if (field == name)
            return value;
    return {};
}

} // namespace

TEST_F(EngineInnTest, MailsWhatEachTermSays)
{
    const std::string group = freshGroup("terms");
    const std::string other = freshGroup("terms-other");
    const std::string binaries = freshGroup("terms-binaries");
    const std::string longA(400, 'a');
    struct Posting {
        std::string subject;
        std::string extra = {};
        std::string from = "Ann Example <ann@example.test>";
        std::string groups = {};
    };
    const std::vector<Posting> postings = {
        {"a test run"},
        {"protesting loudly"},
        {"Re: help with the server"},
        {"=?UTF-8?Q?Stra=C3=9Fe_closed?="},
        {"the test of a spammer", {}, "Spammer <spammer@example.test>"},
        {"[ANN] release 2"},
        {"about [ANN] notes"},
        {"quarterly numbers", "Organization: Acme Corporation\n"},
        {"a crossposted test", {}, "Ann Example <ann@example.test>", group + "," + binaries},
        {"banana"},
        {longA + "b"},
        {"not: a prefix, literally"},
    };
    for (const Posting &posting : postings)
        innServer().post(
            article(posting.groups.empty() ? group : posting.groups, posting.subject, posting.extra, posting.from));
    EngineConfig settings = config();
    settings.generalTerms = {"word:test", "Re: help", "STRASSE", "regex:^\\[ANN\\]", "not:from:word:spammer",
                             "regex:(a" /* cannot be used */};
    // The organization is read for its prefix alone: only the subject's box is ticked.
    settings.groups = {{group, {"organization:acme", "not:newsgroups:" + binaries, "regex:(a+)+$", "\\not: a prefix"}},
                       {other, {"not:test"}}};
    settings.write();

    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    std::map<std::string, std::string> mailed; // subject: the term its mail names
    for (const std::filesystem::path &mail : smtp.messages()) {
        const ParsedMessage parsed = parseMessage(mail);
        mailed[headerOf(parsed, "Subject")] = headerOf(parsed, "X-Vorpa-Term");
    }
    const std::map<std::string, std::string> expected = {
        {"a test run", "word:test"},
        {"Re: help with the server", "Re: help"},
        {"Stra\xDF"
         "e closed",
         "STRASSE"}, // the mail names it in Windows-1252
        {"[ANN] release 2", "regex:^\\[ANN\\]"},
        {"quarterly numbers", "organization:acme"},
        {"banana", "regex:(a+)+$"},
        {"not: a prefix, literally", "\\not: a prefix"},
    };
    EXPECT_EQ(mailed, expected) << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr("the term \"regex:(a\" of the general list cannot be used: regex: unbalanced "
                                       "parenthesis at 7"));
}
