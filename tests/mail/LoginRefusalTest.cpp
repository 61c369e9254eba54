// The refusals of a password login that mean "this provider takes no more passwords", as the
// providers word them, against those that mean a wrong password or something else.

#include "mail/LoginRefusal.h"

#include "tests/support/RowName.h"

#include <gtest/gtest.h>

namespace {

struct RefusalCase {
    const char *name;
    const char *reply;
    bool passwordsRefused;
};

// clang-format off
const RefusalCase refusalCases[] = {
    {"outlook_basic_authentication_disabled",
     "535 5.7.139 Authentication unsuccessful, basic authentication is disabled. [AM0PR01CA0001.eurprd01.prod.outlook.com]", true},
    {"microsoft_5_7_139_alone", "535 5.7.139 Authentication unsuccessful, the request did not meet the criteria", true},
    {"microsoft_5_7_3_basic_authentication",
     "535 5.7.3 Authentication unsuccessful: Basic authentication is not supported for this mailbox", true},
    {"basic_authentication_disabled_in_other_words", "535 Basic Authentication is disabled for this tenant", true},
    {"gmail_application_specific_password",
     "534-5.7.9 Application-specific password required. Learn more at", true},
    {"gmail_5_7_9_last_line", "534 5.7.9 https://support.google.com/mail/?p=InvalidSecondFactor", true},
    // A wrong password, in each provider's words and in Postfix's.
    {"microsoft_5_7_3_wrong_password", "535 5.7.3 Authentication unsuccessful", false},
    {"gmail_wrong_password", "535-5.7.8 Username and Password not accepted. Learn more at", false},
    {"postfix_wrong_password", "535 5.7.8 Error: authentication failed: authentication failure", false},
    // 5.7.9 is "mechanism too weak" elsewhere than after 534; 5.7.139 only as the status code.
    {"weak_mechanism_538", "538 5.7.9 Encryption required for requested authentication mechanism", false},
    {"code_in_the_text_only", "535 5.7.8 see 5.7.139 in the manual", false},
    {"short_reply", "535", false},
};
// clang-format on

class LoginRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(LoginRefusalTest, TellsRefusedPasswordsFromAWrongOne)
{
    EXPECT_EQ(refusesPasswords(GetParam().reply), GetParam().passwordsRefused) << GetParam().reply;
}

INSTANTIATE_TEST_SUITE_P(Rows, LoginRefusalTest, testing::ValuesIn(refusalCases), RowName());

} // namespace
