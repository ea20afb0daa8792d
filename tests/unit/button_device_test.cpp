// SPDX-License-Identifier: MIT
#include "button_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs the three button queries on descriptors that cannot answer them and checks that each gives
// -1 and prints one line. The table pairs each function with a name, which also becomes the test's
// name.
struct query {
    const char *name;
    int (*get)(int);
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes.
void PrintTo(const query &q, std::ostream *os)
{
    *os << q.name;
}

class FailingQuery : public testing::TestWithParam<query> {};

// Any descriptor that is not the button device makes the request fail.
TEST_P(FailingQuery, WritesOneLineAndReturnsMinusOne)
{
    int not_a_device = open("/dev/null", O_RDWR);
    ASSERT_GE(not_a_device, 0);
    // One descriptor is open but is no button device, the other is not open at all; the capture
    // restarts for each.
    for (int fd : {not_a_device, -1}) {
        testing::internal::CaptureStdout();
        int state = GetParam().get(fd);
        fflush(stdout);
        EXPECT_EQ(state, -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "get data failed\n");
    }
    close(not_a_device);
}

INSTANTIATE_TEST_SUITE_P(EachButton, FailingQuery,
                         testing::Values(query{"power", get_power_button_state},
                                         query{"reset", get_reset_button_state},
                                         query{"one_touch", get_one_touch_button_state}),
                         [](const testing::TestParamInfo<query> &info) { return std::string(info.param.name); });

} // namespace
