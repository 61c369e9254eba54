// Replies to mailed articles against INN and aiosmtpd: with [filters] follow-replies, an article
// whose References name an article mailed before, or one mailed in the same pass, is mailed
// once, its term saying which it follows; without, only the terms count.

#include "enginefiles/IniSettings.h"
#include "tests/engine/InnFixture.h"
#include "tests/support/RowName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// "subject | X-Vorpa-Term" of the server's mails from the `first` on, in the order they came.
std::vector<std::string> mailedFrom(const AiosmtpdServer &server, std::size_t first)
{
    std::vector<std::string> found;
    const std::vector<std::filesystem::path> mails = server.messages();
    for (std::size_t i = first; i < mails.size(); ++i) {
        const std::vector<std::string> terms = parseMessage(mails[i]).header("X-Vorpa-Term");
        found.push_back(subjectOf(mails[i]) + " | " + (terms.size() == 1 ? terms[0] : "(no single term)"));
    }
    return found;
}

struct FollowRepliesCase {
    const char *name;
    std::string ini;
    bool follows = false;
};

class EngineRepliesTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<FollowRepliesCase> {};

} // namespace

TEST_P(EngineRepliesTest, RepliesToMailedArticlesAreMailedOnce)
{
    const std::string group = freshGroup(GetParam().name);
    TempDir::writeFile(IniSettings::fileName, GetParam().ini);
    config(group).write();
    const std::string parent = innServer().post(article(group, "match the parent"));
    innServer().post(article(group, "a stranger", "References: <never-mailed@example.test>\n"));
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    ASSERT_THAT(mailedFrom(smtp, 0), ElementsAre("match the parent | match")) << engineLog();

    // A reply to the mailed article, and a reply to that reply in the same pass; neither
    // subject holds the term.
    const std::string reply = innServer().post(article(group, "Re: the parent", "References: " + parent + "\n"));
    innServer().post(article(group, "Re: Re: the parent", "References: " + parent + " " + reply + "\n"));
    innServer().post(article(group, "another stranger", "References: <never-mailed@example.test>\n"));
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    const std::vector<std::string> replies = {"Re: the parent | reply to " + parent,
                                              "Re: Re: the parent | reply to " + reply};
    EXPECT_THAT(mailedFrom(smtp, 1), GetParam().follows ? ElementsAreArray(replies) : ElementsAreArray<std::string>({}))
        << engineLog();

    const std::size_t mailed = smtp.messages().size();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    EXPECT_THAT(mailedFrom(smtp, mailed), IsEmpty()) << engineLog();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EngineRepliesTest,
    ::testing::Values(FollowRepliesCase{"follow_replies", "[filters]\nfollow-replies=true\n", true},
                      FollowRepliesCase{"replies_not_followed", "[filters]\nfollow-replies=false\n"}),
    RowName());
