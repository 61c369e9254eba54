#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each row of a parameterised test after the row's `name` member, so that a failure
// and --gtest_filter speak of "lone_dot_line" rather than of row 3:
//     INSTANTIATE_TEST_SUITE_P(Rows, DotStufferTest, testing::Values(...), RowName());
struct RowName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row> &info) const
    {
        return std::string(info.param.name);
    }
};
