// SPDX-License-Identifier: MIT
// The simulated driver, as the service sees it: run with libbuttonsim.so
// preloaded and values.scn as its scenario. Built with the service's own
// defines, so on 32-bit ARM it goes through the 64-bit time entry points.
#include "buttons_uapi.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr unsigned long POWER = BUTTONS_REQ_POWER, RESET = BUTTONS_REQ_RESET, ONE_TOUCH = BUTTONS_REQ_ONE_TOUCH;

struct answer {
    uint32_t info;
    int32_t state;
};

int64_t wall_us()
{
    timeval tv{};
    EXPECT_EQ(gettimeofday(&tv, nullptr), 0);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

TEST(SimulatedDriver, PlaysTheScenarioInVirtualTime)
{
    ASSERT_NE(getenv("BUTTONSIM_SCENARIO"), nullptr) << "run with the simulated driver preloaded";
    int fd = open("/dev/buttons", O_RDWR);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(wall_us(), 2147483647LL * 1000000) << "the clock starts where the scenario says";

    // The power button's report, second by second; both words of the answer are written.
    const int32_t power[] = {0, 1, 7, -5, INT32_MIN, INT32_MAX, 2, 3, 3, 3};
    for (int second = 0; second < 10; second++) {
        answer a{0xdeadbeef, 0x5a5a5a5a};
        ASSERT_EQ(ioctl(fd, POWER, &a), 0) << "at " << second << " s";
        EXPECT_EQ(a.state, power[second]) << "at " << second << " s";
        EXPECT_NE(a.info, 0xdeadbeefu);
        if (second == 8) {
            errno = 0;
            EXPECT_EQ(ioctl(fd, RESET, &a), -1);
            EXPECT_EQ(errno, EIO);
        }
        usleep(1000000);
    }
    answer a{};
    EXPECT_EQ(ioctl(fd, RESET, &a), 0);
    EXPECT_EQ(a.state, 2);
    EXPECT_EQ(wall_us(), (2147483647LL + 10) * 1000000) << "past 2^31 seconds, only sleeps move the clock";

    // A script is recorded, not run, and takes its time.
    EXPECT_EQ(system("/etc/sysconfig/system-script/reset"), 0);
    EXPECT_EQ(wall_us(), (2147483647LL + 10) * 1000000 + 2500000);

    // Any other request on the device fails as a driver that does not know it would.
    errno = 0;
    EXPECT_EQ(ioctl(fd, _IOR('k', 6, int), &a), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(ioctl(fd, ONE_TOUCH, &a), 0);

    // Other files are what they are.
    int other = open("/dev/null", O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(other, fd);
    EXPECT_EQ(ioctl(other, POWER, &a), -1) << "/dev/null is no button device";
    close(other);
}

} // namespace
