// What an EHLO answer offers: STARTTLS, the AUTH mechanisms and the SIZE limit, whatever else
// and however oddly the server writes it.

#include "mail/EhloReply.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Fields are filled by position after the name: refused, startTls, authPlain, authLogin,
// sizeLimit. A row lists them only up to the last one it sets; for example, "false, true, true"
// means STARTTLS and AUTH PLAIN offered.
struct EhloCase {
    const char *name;
    std::vector<std::string> lines;
    bool refused = false;
    bool startTls = false;
    bool authPlain = false;
    bool authLogin = false;
    std::optional<std::uint64_t> sizeLimit = std::nullopt;
};

class EhloReplyTest : public testing::TestWithParam<EhloCase> {};

TEST_P(EhloReplyTest, ReadsTheOffers)
{
    const EhloCase &row = GetParam();
    EhloReply reply;
    // Lines go in the order a server sends them. The first one counts as the greeting, as
    // the_greeting_line_offers_nothing shows.
    for (const std::string &line : row.lines)
        reply.add(line);
    EXPECT_EQ(reply.refused(), row.refused);
    EXPECT_EQ(reply.startTls(), row.startTls);
    EXPECT_EQ(reply.authPlain(), row.authPlain);
    EXPECT_EQ(reply.authLogin(), row.authLogin);
    EXPECT_EQ(reply.sizeLimit(), row.sizeLimit);
}

// SIZE yields a limit only for a whole number from 1 up to 18446744073709551615. Zero, a missing
// number, trailing letters, a value one past the maximum and more than twenty digits (even of
// value 1) all give nullopt. Only 500 and 502 mark EHLO as refused; 554 does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, EhloReplyTest,
    testing::Values(EhloCase{"greeting_alone", {"250 mail.example.net"}},
                    EhloCase{"every_offer",
                             {"250-mail.example.net hello", "250-PIPELINING", "250-SIZE 35882577", "250-STARTTLS",
                              "250-AUTH LOGIN PLAIN XOAUTH2", "250 8BITMIME"},
                             false,
                             true,
                             true,
                             true,
                             35882577},
                    EhloCase{"keywords_in_any_case", {"250-x", "250-starttls", "250 Auth plain"}, false, true, true},
                    EhloCase{"the_greeting_line_offers_nothing", {"250-STARTTLS AUTH PLAIN SIZE 10", "250 HELP"}},
                    EhloCase{"older_auth_form", {"250-x", "250 AUTH=LOGIN"}, false, false, false, true},
                    EhloCase{"only_other_mechanisms", {"250-x", "250 AUTH CRAM-MD5 GSSAPI"}},
                    EhloCase{"mechanism_names_must_match_whole", {"250-x", "250 AUTH PLAINISH XLOGIN"}},
                    EhloCase{"keyword_must_match_whole", {"250-x", "250-STARTTLSX", "250 SIZEX 10"}},
                    EhloCase{"size_without_number", {"250-x", "250 SIZE"}},
                    EhloCase{"size_zero_is_no_limit", {"250-x", "250 SIZE 0"}},
                    EhloCase{"size_not_a_number", {"250-x", "250 SIZE 12k"}},
                    EhloCase{"size_largest",
                             {"250-x", "250 SIZE 18446744073709551615"},
                             false,
                             false,
                             false,
                             false,
                             18446744073709551615u},
                    EhloCase{"size_past_counting", {"250-x", "250 SIZE 18446744073709551616"}},
                    EhloCase{"size_of_more_than_twenty_digits", {"250-x", "250 SIZE 000000000000000000001"}},
                    EhloCase{
                        "blanks_between_parameters", {"250-x", "250 AUTH  LOGIN   PLAIN "}, false, false, true, true},
                    EhloCase{"short_and_empty_lines", {"250-x", "", "250", "250-"}},
                    EhloCase{"not_known_500", {"500 5.5.1 command unrecognized"}, true},
                    EhloCase{"not_implemented_502", {"502-no", "502 not here"}, true},
                    EhloCase{"other_refusal_is_no_fall_back", {"554 go away"}}),
    RowName());

// The OAuth2 mechanisms, in any case and in the older form, named whole.
TEST(EhloReplyTokenTest, ReadsTheOAuth2Mechanisms)
{
    // Each call starts a fresh reply and feeds "250-x" first, so the line under test is read as an
    // offer and not as the greeting.
    const auto offers = [](std::string_view line) {
        EhloReply reply;
        reply.add("250-x");
        reply.add(line);
        return std::pair(reply.authOAuthBearer(), reply.authXOAuth2());
    };
    EXPECT_EQ(offers("250 AUTH PLAIN xoauth2 OAuthBearer"), std::pair(true, true));
    EXPECT_EQ(offers("250 AUTH=XOAUTH2"), std::pair(false, true));
    EXPECT_EQ(offers("250 AUTH OAUTHBEARER"), std::pair(true, false));
    // Names that only start or end like a mechanism, or differ by a suffix, offer neither.
    EXPECT_EQ(offers("250 AUTH OAUTHBEARERX XOAUTH XOAUTH2-BIS"), std::pair(false, false));
}

// A second EHLO, after STARTTLS, is answered afresh: nothing of the first answer stays.
TEST(EhloReplyClearTest, ClearForgetsTheFirstAnswer)
{
    EhloReply reply;
    reply.add("250-x");
    reply.add("250-STARTTLS");
    reply.add("250 SIZE 10");
    // Without clear(), the STARTTLS and SIZE 10 of the first answer would survive into the second.
    reply.clear();
    reply.add("250-x");
    reply.add("250 AUTH PLAIN");
    EXPECT_FALSE(reply.startTls());
    EXPECT_FALSE(reply.sizeLimit());
    EXPECT_TRUE(reply.authPlain());
}

} // namespace
