// The scan plan without a socket: a scripted server answers its requests in order, a window of
// them at a time, and the test checks every request and every word the listener heard, in order.

#include "engine/nntp/ScanPlan.h"
#include "tests/support/RowName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

using ::testing::ElementsAreArray;

namespace {

struct ScanPlanCase {
    const char *name;
    ScanFields fields = {.subject = true};
    ScanPlan::Mode mode = ScanPlan::Mode::Pipelined;
    ServerChoices server = {.overviewKnown = true};
    std::vector<std::pair<std::string, ArticleRange>> scans = {}; // ranges known before
    std::vector<std::string> numbersAsked = {};
    std::map<std::string, GroupNumbers> numbers = {}; // what GROUP says; absent: cannot be read
    std::vector<std::vector<std::string>> following = {}; // each later batch of groups
    std::map<std::string, std::vector<long long>> toFetch = {}; // once the group's scan ended
    std::set<std::string> emptyChunks = {}; // groups whose chunks hold no article
    std::size_t window = 100; // requests in flight at once
    std::vector<std::string> expected = {}; // requests ("> ...") and what the listener heard
};

// Hears what the plan tells of each group, and answers as the row says: a group's numbers are
// its range, whole.
class RecordingListener : public ScanListener {
public:
    RecordingListener(const ScanPlanCase &row, std::vector<std::string> &trace)
        : m_row(row)
        , m_trace(trace)
        , m_following(row.following.begin(), row.following.end())
    {
    }

    std::optional<ArticleRange> numbersRead(const std::string &group,
                                            const std::optional<GroupNumbers> &numbers) override
    {
        m_trace.push_back("numbers " + group + (numbers ? " " + std::to_string(numbers->last) : " none"));
        if (!numbers)
            return std::nullopt;
        return ArticleRange{numbers->first, numbers->last};
    }

    void articleScanned(const std::string &group, const ScannedArticle &article) override
    {
        m_trace.push_back("scanned " + group + " " + std::to_string(article.number));
    }

    std::vector<long long> scanEnded(const std::string &group, std::optional<long long> scannedUpTo) override
    {
        m_trace.push_back("ended " + group + (scannedUpTo ? " " + std::to_string(*scannedUpTo) : " none"));
        const auto fetch = m_row.toFetch.find(group);
        return fetch == m_row.toFetch.end() ? std::vector<long long>() : fetch->second;
    }

    void articleFetched(const std::string &group, long long number, FetchedArticle &) override
    {
        m_trace.push_back("fetched " + group + " " + std::to_string(number));
    }

    std::vector<std::string> nextGroups() override
    {
        if (m_following.empty())
            return {};
        std::vector<std::string> next = m_following.front();
        m_following.pop_front();
        return next;
    }

private:
    const ScanPlanCase &m_row;
    std::vector<std::string> &m_trace;
    std::deque<std::vector<std::string>> m_following;
};

std::string span(ArticleRange range)
{
    return std::to_string(range.first) + "-" + std::to_string(range.last);
}

// Plays a server that answers every request as the row says: a chunk's articles are its first
// number (none for a group of emptyChunks), read whole.
std::vector<std::string> play(const ScanPlanCase &row)
{
    std::vector<std::string> trace;
    RecordingListener listener(row, trace);
    // Learnt from the first chunk's replies, as the pipeline learns it.
    ServerChoices server = row.server;
    ScanPlan plan(listener, row.fields, server, row.mode);
    for (const auto &[group, range] : row.scans)
        plan.addScan(group, range);
    plan.askNumbers(row.numbersAsked);
    std::deque<ScanPlan::Request> inFlight;
    for (int rounds = 0; rounds < 1000; ++rounds) {
        while (inFlight.empty()) {
            const std::optional<ScanPlan::GroupId> alone = plan.nextAlone();
            if (!alone)
                break;
            trace.push_back("> alone " + plan.name(*alone) + " " + span(plan.range(*alone)));
            plan.scanEnded(*alone, plan.range(*alone).last);
        }
        while (inFlight.size() < row.window) {
            const std::optional<ScanPlan::Request> request = plan.next();
            if (!request)
                break;
            if (const auto *group = std::get_if<ScanPlan::GroupRequest>(&*request)) {
                trace.push_back("> GROUP " + plan.name(group->group));
            } else if (const auto *chunk = std::get_if<ScanPlan::ChunkRequest>(&*request)) {
                std::string asked = "> ";
                for (const HdrField field : hdrFields) {
                    if (chunk->commands.asks(field))
                        asked += std::string("HDR ") + hdrFieldName(field) + "+";
                }
                trace.push_back(asked + (chunk->commands.xover ? "XOVER " : "OVER ") + plan.name(chunk->group) + " "
                                + span(chunk->chunk));
            } else {
                const auto &article = std::get<ScanPlan::ArticleRequest>(*request);
                trace.push_back("> ARTICLE " + plan.name(article.group) + " " + std::to_string(article.number));
            }
            inFlight.push_back(*request);
        }
        plan.toppedUp();
        if (inFlight.empty())
            return trace;
        const ScanPlan::Request request = inFlight.front();
        inFlight.pop_front();
        plan.left(request);
        if (const auto *group = std::get_if<ScanPlan::GroupRequest>(&request)) {
            const auto numbers = row.numbers.find(plan.name(group->group));
            plan.numbersRead(*group, numbers == row.numbers.end() ? std::nullopt
                                                                  : std::optional<GroupNumbers>(numbers->second));
        } else if (const auto *chunk = std::get_if<ScanPlan::ChunkRequest>(&request)) {
            const bool found = !row.emptyChunks.contains(plan.name(chunk->group));
            if (found) {
                ScannedArticle article;
                article.number = chunk->chunk.first;
                plan.articleScanned(chunk->group, article);
            }
            server.overviewKnown = true;
            plan.chunkRead(*chunk, chunk->chunk.last, found);
        } else {
            FetchedArticle article;
            plan.articleFetched(std::get<ScanPlan::ArticleRequest>(request), article);
        }
    }
    ADD_FAILURE() << "the plan never ends";
    return trace;
}

class ScanPlanTest : public ::testing::TestWithParam<ScanPlanCase> {};

TEST_P(ScanPlanTest, AsksInItsOrderAndTellsTheListenerOfEachGroup)
{
    EXPECT_THAT(play(GetParam()), ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScanPlanTest,
    ::testing::Values(
        // Two whole chunks make the overview lines in flight; the next waits for a chunk's lines.
        ScanPlanCase{.name = "two_chunks_of_lines_in_flight",
                     .scans = {{"alt.a", {1, 25000}}, {"alt.b", {1, 10000}}, {"alt.c", {1, 5}}},
                     .expected = {"> OVER alt.a 1-10000", "> OVER alt.b 1-10000", "scanned alt.a 1",
                                  "> OVER alt.a 10001-20000", "scanned alt.b 1", "ended alt.b 10000",
                                  "> OVER alt.c 1-5", "scanned alt.a 10001", "> OVER alt.a 20001-25000",
                                  "scanned alt.c 1", "ended alt.c 5", "scanned alt.a 20001", "ended alt.a 25000"}},
        // After a chunk without articles the next is twice as wide.
        ScanPlanCase{.name = "empty_chunks_widen",
                     .scans = {{"alt.a", {1, 100000}}},
                     .emptyChunks = {"alt.a"},
                     .expected = {"> OVER alt.a 1-10000", "> OVER alt.a 10001-30000", "> OVER alt.a 30001-70000",
                                  "> OVER alt.a 70001-100000", "ended alt.a 100000"}},
        // A group's articles go ahead of the chunks not yet asked for, in the order asked for.
        ScanPlanCase{.name = "articles_before_later_chunks",
                     .scans = {{"alt.a", {1, 1}}, {"alt.b", {1, 1}}, {"alt.c", {1, 1}}},
                     .toFetch = {{"alt.a", {1, 7}}},
                     .window = 2,
                     .expected = {"> OVER alt.a 1-1", "> OVER alt.b 1-1", "scanned alt.a 1", "ended alt.a 1",
                                  "> ARTICLE alt.a 1", "scanned alt.b 1", "ended alt.b 1", "> ARTICLE alt.a 7",
                                  "fetched alt.a 1", "> OVER alt.c 1-1", "fetched alt.a 7", "scanned alt.c 1",
                                  "ended alt.c 1"}},
        // The next groups' numbers ride behind the first chunks, each group scanned as soon as
        // its numbers are read, and the batch after them is asked for once the last is read.
        ScanPlanCase{.name = "next_groups_behind_the_first_chunks",
                     .scans = {{"alt.a", {1, 1}}},
                     .numbersAsked = {"alt.b", "alt.c"},
                     .numbers = {{"alt.b", {1, 4, 4}}, {"alt.d", {2, 1, 2}}},
                     .following = {{"alt.d"}},
                     .expected = {"> OVER alt.a 1-1", "> GROUP alt.b", "> GROUP alt.c", "scanned alt.a 1",
                                  "ended alt.a 1", "numbers alt.b 4", "> OVER alt.b 4-4", "numbers alt.c none",
                                  "> GROUP alt.d", "scanned alt.b 4", "ended alt.b 4", "numbers alt.d 2",
                                  "> OVER alt.d 1-2", "scanned alt.d 1", "ended alt.d 2"}},
        // A group with nothing new ends at once, and its articles are still fetched.
        ScanPlanCase{.name = "empty_range_ends_at_once",
                     .scans = {{"alt.a", {5, 4}}},
                     .toFetch = {{"alt.a", {3}}},
                     .expected = {"ended alt.a none", "> ARTICLE alt.a 3", "fetched alt.a 3"}},
        // Without pipelining, and in full-header mode, each group is scanned alone.
        ScanPlanCase{.name = "one_group_at_a_time",
                     .mode = ScanPlan::Mode::OneGroupAtATime,
                     .scans = {{"alt.a", {1, 3}}, {"alt.b", {1, 2}}},
                     .toFetch = {{"alt.a", {2}}},
                     .window = 1,
                     .expected = {"> alone alt.a 1-3", "ended alt.a 3", "> alone alt.b 1-2", "ended alt.b 2",
                                  "> ARTICLE alt.a 2", "fetched alt.a 2"}},
        ScanPlanCase{.name = "full_header_alone",
                     .fields = {.fullHeader = true},
                     .scans = {{"alt.a", {1, 3}}},
                     .expected = {"> alone alt.a 1-3", "ended alt.a 3"}},
        // The server's choices decide the commands of each chunk.
        ScanPlanCase{.name = "xover_and_organization_as_the_server_allows",
                     .fields = {.subject = true, .organization = true},
                     .server = {.xover = true, .overviewKnown = true},
                     .scans = {{"alt.a", {1, 1}}},
                     .expected = {"> HDR Organization+XOVER alt.a 1-1", "scanned alt.a 1", "ended alt.a 1"}},
        // A server that lists no capabilities: one chunk learns its overview commands, and
        // the next groups' numbers wait behind it, not the other chunks.
        ScanPlanCase{.name = "one_chunk_learns_the_overview_commands",
                     .server = {.overviewKnown = false},
                     .scans = {{"alt.a", {1, 1}}, {"alt.b", {1, 1}}, {"alt.c", {1, 1}}},
                     .expected = {"> OVER alt.a 1-1", "scanned alt.a 1", "ended alt.a 1", "> OVER alt.b 1-1",
                                  "> OVER alt.c 1-1", "scanned alt.b 1", "ended alt.b 1", "scanned alt.c 1",
                                  "ended alt.c 1"}},
        ScanPlanCase{.name = "no_organization_once_refused",
                     .fields = {.subject = true, .organization = true},
                     .server = {.hdrRefused = {true, false}, .overviewKnown = true},
                     .scans = {{"alt.a", {1, 1}}},
                     .expected = {"> OVER alt.a 1-1", "scanned alt.a 1", "ended alt.a 1"}},
        // A term that looks in Organization or Newsgroups has them read, boxes ticked or not;
        // Newsgroups comes from the overview's Xref when it holds one, and with HDR otherwise.
        ScanPlanCase{
            .name = "fields_for_terms_with_hdr",
            .fields = {.subject = true, .organizationForTerms = true, .newsgroupsForTerms = true},
            .scans = {{"alt.a", {1, 1}}},
            .expected = {"> HDR Organization+HDR Newsgroups+OVER alt.a 1-1", "scanned alt.a 1", "ended alt.a 1"}},
        ScanPlanCase{.name = "newsgroups_from_xref",
                     .fields = {.subject = true, .newsgroupsForTerms = true},
                     .server = {.overviewKnown = true, .overviewXref = true},
                     .scans = {{"alt.a", {1, 1}}},
                     .expected = {"> OVER alt.a 1-1", "scanned alt.a 1", "ended alt.a 1"}},
        ScanPlanCase{.name = "newsgroups_once_refused",
                     .fields = {.subject = true, .newsgroupsForTerms = true},
                     .server = {.hdrRefused = {false, true}, .overviewKnown = true},
                     .scans = {{"alt.a", {1, 1}}},
                     .expected = {"> OVER alt.a 1-1", "scanned alt.a 1", "ended alt.a 1"}}),
    RowName());

// After a login, what was in flight is asked for again first, each kind in the order it was
// asked, the groups' numbers from the first one unread.
TEST(ScanPlanAskAgainTest, RequestsInFlightComeBackFirstInTheirOrder)
{
    const ScanPlanCase row{.name = "ask_again"};
    std::vector<std::string> trace;
    RecordingListener listener(row, trace);
    const ServerChoices server{.overviewKnown = true};
    ScanPlan plan(listener, row.fields, server, ScanPlan::Mode::Pipelined);
    plan.addScan("alt.a", {1, 1});
    plan.addScan("alt.b", {1, 1});
    plan.askNumbers({"alt.c", "alt.d"});
    std::vector<ScanPlan::Request> sent;
    while (const std::optional<ScanPlan::Request> request = plan.next())
        sent.push_back(*request);
    ASSERT_EQ(sent.size(), 4u);
    plan.left(sent[0]);
    plan.chunkRead(std::get<ScanPlan::ChunkRequest>(sent[0]), 1, false); // alt.a ends
    for (std::size_t i = 1; i < sent.size(); ++i)
        plan.left(sent[i]);
    plan.askAgain({sent[1], sent[2], sent[3]});
    std::vector<std::string> again;
    while (const std::optional<ScanPlan::Request> request = plan.next()) {
        const ScanPlan::GroupId group = std::visit([](const auto &asked) { return asked.group; }, *request);
        again.push_back(std::to_string(request->index()) + " " + plan.name(group));
    }
    EXPECT_THAT(again, ElementsAreArray({"1 alt.b", "0 alt.c", "0 alt.d"}));
    EXPECT_THAT(trace, ElementsAreArray({"ended alt.a 1"}));
}

// A group whose fetch ends answers its articles not yet asked for with the reply that ended it,
// and asks for them no more; the other groups' articles still go.
TEST(ScanPlanEndFetchTest, ArticlesNotYetAskedForAreAnsweredWithTheReply)
{
    const ScanPlanCase row{.name = "end_fetch", .toFetch = {{"alt.a", {1, 2, 3}}, {"alt.b", {9}}}};
    std::vector<std::string> trace;
    RecordingListener listener(row, trace);
    const ServerChoices server{.overviewKnown = true};
    ScanPlan plan(listener, row.fields, server, ScanPlan::Mode::Pipelined);
    plan.addScan("alt.a", {5, 4});
    plan.addScan("alt.b", {5, 4});
    const std::optional<ScanPlan::Request> first = plan.next();
    ASSERT_TRUE(first.has_value());
    plan.endFetch(std::get<ScanPlan::ArticleRequest>(*first).group, {480, "480 log in first"});
    std::vector<std::string> left;
    while (const std::optional<ScanPlan::Request> request = plan.next()) {
        const auto &article = std::get<ScanPlan::ArticleRequest>(*request);
        left.push_back(plan.name(article.group) + " " + std::to_string(article.number));
    }
    EXPECT_THAT(left, ElementsAreArray({"alt.b 9"}));
    EXPECT_THAT(trace,
                ElementsAreArray({"ended alt.a none", "ended alt.b none", "fetched alt.a 2", "fetched alt.a 3"}));
}

} // namespace
