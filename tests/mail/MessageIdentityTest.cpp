// The Date: and Message-ID: fields that owners add to a message, and the check that keeps the
// owner's own.

#include "mail/MessageIdentity.h"
#include "tests/support/RowName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>

namespace {

// Sets TZ for one test and puts the previous value back.
class TimeZone {
public:
    // Keeps the previous TZ only if it was set, then calls tzset() so that local-time conversions
    // in the test see the new rule at once.
    explicit TimeZone(const char *zone)
    {
        if (const char *previous = std::getenv("TZ"))
            m_previous = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the saved TZ, or removes it if there was none, and calls tzset() again so later
    // tests do not inherit this zone.
    ~TimeZone()
    {
        if (m_previous)
            ::setenv("TZ", m_previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would restore TZ twice, the second time after the first object's destructor had
    // already put it back.
    TimeZone(const TimeZone &) = delete;
    TimeZone &operator=(const TimeZone &) = delete;

private:
    // nullopt means TZ was unset, which is restored by unsetenv rather than by setting an empty
    // value.
    std::optional<std::string> m_previous;
};

struct DateCase {
    const char *name;
    std::time_t when;
    const char *zone; // a POSIX TZ rule, so that no zone database is needed
    std::string expected;
};

class DateTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateTest, IsTheLocalTimeWithItsOffset)
{
    const TimeZone zone(GetParam().zone);
    EXPECT_EQ(rfc5322Date(GetParam().when), GetParam().expected);
}

// Each expected string fixes both clock and offset. For example, summer_east's 01:30 at +0200
// means 23:30 UTC on the day before, so the date must come from local time, not UTC. The
// Newfoundland row likewise checks a half-hour negative offset crossing the year backwards.
INSTANTIATE_TEST_SUITE_P(Zones, DateTest,
                         testing::Values(DateCase{"utc_epoch", 0, "UTC0", "Thu, 01 Jan 1970 00:00:00 +0000"},
                                         DateCase{"winter_east", 1741093509, "CET-1CEST,M3.5.0,M10.5.0/3",
                                                  "Tue, 04 Mar 2025 14:05:09 +0100"},
                                         DateCase{"summer_east_into_the_next_day", 1752535800,
                                                  "CET-1CEST,M3.5.0,M10.5.0/3", "Tue, 15 Jul 2025 01:30:00 +0200"},
                                         DateCase{"half_hour_west_into_the_previous_year", 1735611300,
                                                  "NST3:30NDT,M3.2.0,M11.1.0", "Mon, 30 Dec 2024 22:45:00 -0330"}),
                         RowName());

struct MessageIdCase {
    const char *name;
    std::string from;
    std::string domain;
};

class MessageIdTest : public testing::TestWithParam<MessageIdCase> {};

TEST_P(MessageIdTest, IsRandomAtTheSendersDomain)
{
    // Two calls with the same sender must give different identifiers; the regex then requires
    // exactly 32 lowercase hex digits before the '@' and captures the domain.
    const std::string first = newMessageId(GetParam().from);
    const std::string second = newMessageId(GetParam().from);
    const std::regex form("<[0-9a-f]{32}@(.*)>");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(first, parts, form)) << first;
    EXPECT_EQ(parts[1].str(), GetParam().domain);
    EXPECT_NE(first, second);
}

// The domain is what follows the last '@'. A domain that is missing, empty, contains a blank or
// '>', starts with a dot or has two dots in a row gives "localhost"; a bracketed address literal
// is kept.
INSTANTIATE_TEST_SUITE_P(Senders, MessageIdTest,
                         testing::Values(MessageIdCase{"address", "ann@example.org", "example.org"},
                                         MessageIdCase{"last_at_sign", "\"a@b\"@mail.example.org", "mail.example.org"},
                                         MessageIdCase{"address_literal", "ann@[192.0.2.1]", "[192.0.2.1]"},
                                         MessageIdCase{"no_domain", "ann", "localhost"},
                                         MessageIdCase{"empty_domain", "ann@", "localhost"},
                                         MessageIdCase{"blank_in_domain", "ann@exa mple.org", "localhost"},
                                         MessageIdCase{"bracket_in_domain", "ann@example.org>", "localhost"},
                                         MessageIdCase{"leading_dot", "ann@.example.org", "localhost"},
                                         MessageIdCase{"double_dot", "ann@example..org", "localhost"}),
                         RowName());

struct IdentityCase {
    const char *name;
    StringList headers;
    bool dateAdded;
    bool idAdded;
};

class MessageIdentityTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(MessageIdentityTest, AddsWhatTheOwnerDidNotGive)
{
    // UTC0 and time 0 make any added Date field the epoch string pushed into expected below.
    const TimeZone zone("UTC0");
    StringList headers = GetParam().headers;
    addMessageIdentity(headers, "ann@example.org", 0);
    StringList expected = GetParam().headers;
    if (GetParam().dateAdded)
        expected.push_back("Date: Thu, 01 Jan 1970 00:00:00 +0000");
    // The owner's headers must stay first and unchanged, an added Date follows them, and an added
    // Message-ID is the last line, so the sizes differ by one exactly when an ID was added.
    ASSERT_EQ(headers.size(), expected.size() + (GetParam().idAdded ? 1 : 0));
    EXPECT_EQ(StringList(headers.begin(), headers.begin() + std::ptrdiff_t(expected.size())), expected);
    if (GetParam().idAdded) {
        EXPECT_THAT(headers.back(), testing::MatchesRegex("Message-ID: <[0-9a-f]{32}@example\\.org>"));
    }
}

// Field names match without regard to case and with blanks before the colon, so "Date :" keeps the
// owner's date. A name without a colon, or one that only contains or extends "Date" or
// "Message-ID", does not count, and both fields are added.
INSTANTIATE_TEST_SUITE_P(
    Headers, MessageIdentityTest,
    testing::Values(IdentityCase{"none", {}, true, true},
                    IdentityCase{"other_fields", {"X-Date: 1", "Dated: 2", "Message-IDs: 3"}, true, true},
                    IdentityCase{"own_date_lower_case", {"date: Mon, 1 Jan 2024 00:00:00 +0000"}, false, true},
                    IdentityCase{"own_id_upper_case", {"MESSAGE-ID: <x@y>"}, true, false},
                    IdentityCase{"blank_before_colon", {"Date : yesterday", "Message-Id\t: <x@y>"}, false, false},
                    IdentityCase{"name_without_colon", {"Date", "Message-ID <x@y>"}, true, true}),
    RowName());

} // namespace
