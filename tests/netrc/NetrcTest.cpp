// ~/.netrc as curl and Python read it: the entry for a host, the default, macro bodies.

#include "netrc/Netrc.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

struct NetrcCase {
    const char *name;
    QByteArray text;
    QString host;
    std::optional<std::pair<QString, QString>> login;
};

class NetrcTest : public ::testing::TestWithParam<NetrcCase> {};

TEST_P(NetrcTest, FindsTheHostsLogin)
{
    const std::optional<NetrcLogin> found = findNetrcLogin(GetParam().text, GetParam().host);
    ASSERT_EQ(found.has_value(), GetParam().login.has_value());
    if (found) {
        EXPECT_EQ(found->login, GetParam().login->first);
        EXPECT_EQ(found->password, GetParam().login->second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, NetrcTest,
    ::testing::Values(NetrcCase{"one_line", "machine news.example login ann password s3cret\n", "news.example",
                                std::pair{u"ann"_qs, u"s3cret"_qs}},
                      NetrcCase{"over_lines",
                                "machine a login x password y\nmachine news.example\n  login ann\n  password pw\n",
                                "news.example", std::pair{u"ann"_qs, u"pw"_qs}},
                      NetrcCase{"host_case_ignored", "machine NEWS.Example login ann password pw", "news.example",
                                std::pair{u"ann"_qs, u"pw"_qs}},
                      NetrcCase{"other_host_only", "machine other login ann password pw", "news.example", std::nullopt},
                      NetrcCase{"default_entry", "machine other login a password b\ndefault login anon password guest",
                                "news.example", std::pair{u"anon"_qs, u"guest"_qs}},
                      NetrcCase{"first_match_wins", "machine h login one password 1\nmachine h login two password 2",
                                "h", std::pair{u"one"_qs, u"1"_qs}},
                      NetrcCase{"macro_body_skipped",
                                "macdef init\nmachine h login evil password bad\n\nmachine h login ann password pw\n",
                                "h", std::pair{u"ann"_qs, u"pw"_qs}},
                      NetrcCase{"empty_file", "", "h", std::nullopt}),
    RowName());
