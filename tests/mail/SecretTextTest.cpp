// A password held by the mail component: the process is not dumpable while any is held.

#include "mail/SecretText.h"
#include "mail/SendMail.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

namespace {

bool dumpable()
{
    return ::prctl(PR_GET_DUMPABLE) == 1;
}

TEST(SecretTextTest, TheProcessIsNotDumpableWhileAPasswordIsHeld)
{
    ASSERT_TRUE(dumpable());
    {
        SendMail first;
        SendMail second;
        first.setAuth_Password("s3cret");
        EXPECT_FALSE(dumpable());
        second.setAuth_Password("other");
        first.wipeAuth_Password();
        EXPECT_EQ(first.Auth_Password(), "");
        EXPECT_FALSE(dumpable()) << "the second still holds one";
        second.setAuth_Password("");
        EXPECT_TRUE(dumpable());
        first.setAuth_Password("again");
        EXPECT_FALSE(dumpable());
    }
    EXPECT_TRUE(dumpable()) << "destroyed with the component";
}

TEST(SecretTextTest, WipeOverwritesTheBytes)
{
    std::string text = "s3cret";
    const char *bytes = text.data(); // in the string itself: short texts are not allocated
    wipeText(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(std::string(bytes, 6), std::string(6, '\0'));
}

} // namespace
