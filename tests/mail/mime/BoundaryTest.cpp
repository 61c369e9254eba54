#include "mail/mime/Boundary.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Every message has a boundary of its own, in the component's recognisable shape and within
// the 70 characters RFC 2046 5.1.1 allows.
TEST(BoundaryTest, NewForEveryMessage)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string boundary = newBoundary();
        EXPECT_TRUE(boundary.starts_with("==============ghyurgtfy573======___")) << boundary;
        EXPECT_LE(boundary.size(), 70u);
        EXPECT_EQ(boundary.find_first_not_of("=_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                  std::string::npos);
        seen.insert(boundary);
    }
    EXPECT_EQ(seen.size(), 100u);
}

} // namespace
