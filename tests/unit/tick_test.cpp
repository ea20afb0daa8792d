// SPDX-License-Identifier: MIT
#include "hold_timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds scripted wall-clock readings through the hold timer and checks the tick each pass yields,
// then checks the timeval conversion separately. The timer is one global that carries its mark
// from pass to pass, so readings must run in order after a reset.
constexpr int64_t NOW = 1766000000LL * 1000000; // December 2025, beyond 32 bits of microseconds
constexpr int64_t HOUR = 3600LL * 1000000;

struct tick_case {
    const char *name;
    std::vector<int64_t> clock; // the wall clock at the start of each pass
    // Expected result per pass, so it needs one entry for each clock reading.
    std::vector<int> ticks;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of raw bytes.
void PrintTo(const tick_case &c, std::ostream *os)
{
    *os << c.name;
}

class Tick : public testing::TestWithParam<tick_case> {};

TEST_P(Tick, FromTheClockReadings)
{
    const tick_case &c = GetParam();
    // Non-default state gives the reset something to clear.
    the_hold_timer = {true, 12345};
    hold_timer_reset(); // as at start: the first pass marks
    std::vector<int> ticks;
    for (int64_t now : c.clock)
        ticks.push_back(tick_from_elapsed(hold_timer_elapsed_at(now)));
    EXPECT_EQ(ticks, c.ticks);
}

// A pass that counts is followed by one that only marks again: after -700000 counts, -200000
// yields 0 and +300000, 500000 later, yields 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tick,
    testing::Values(
        tick_case{"steady_passes_alternate_from_a_marking_first_pass",
                  {NOW, NOW + 500000, NOW + 1000000, NOW + 1500000, NOW + 2000000},
                  {0, 1, 0, 1, 0}},
        tick_case{"just_under_half_a_second_counts_nothing_and_keeps_the_mark",
                  {NOW, NOW + 499999, NOW + 500000}, {0, 0, 1}},
        tick_case{"clock_forward_an_hour_counts_one_tick", {NOW, NOW + HOUR, NOW + HOUR + 500000}, {0, 1, 0}},
        tick_case{"clock_back_0_3s_only_delays", {NOW, NOW - 300000, NOW + 200000, NOW + 500000}, {0, 0, 0, 1}},
        tick_case{"clock_back_0_7s_counts_one_tick", {NOW, NOW - 700000, NOW - 200000, NOW + 300000},
                  {0, 1, 0, 1}},
        tick_case{"truncation_toward_zero_both_ways", {NOW, NOW - 499999, NOW - 500000}, {0, 0, 1}},
        tick_case{"a_long_script_counts_one_tick", {NOW, NOW + 10 * 1000000}, {0, 1}}),
    [](const testing::TestParamInfo<tick_case> &info) { return info.param.name; });

TEST(Tick, MicrosecondsAreFormedIn64Bits)
{
    timeval tv{};
    tv.tv_sec = 2147483000; // a 32-bit long would overflow at the multiplication
    tv.tv_usec = 999999;
    EXPECT_EQ(timeval_to_us(tv), 2147483000LL * 1000000 + 999999);
}

} // namespace
