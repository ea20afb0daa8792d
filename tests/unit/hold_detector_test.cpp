// SPDX-License-Identifier: MIT
#include "button_actions.h"
#include "button_device.h"
#include "fake_action_script.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives hold_detector_step directly with lists of reports and ticks, without a device or a clock.
// Each case builds its passes from pressed and a few single passes, and the test notes in which
// passes the recording run_action_script was called. The count and the fired flag are compared at
// the end.
constexpr const char SCRIPT[] = "/etc/sysconfig/system-script/reset";

struct pass {
    int state;
    int tick;
};

// A pressed report in every pass, ticks coming every second pass.
std::vector<pass> pressed(int passes, int first_tick)
{
    // With first_tick 0 the ticks run 0, 1, 0, 1, as when the first pass sets the mark; with 1
    // they run 1, 0, 1, 0.
    std::vector<pass> out;
    for (int i = 0; i < passes; i++)
        out.push_back({BUTTON_STATE_PRESSED, (i + first_tick) % 2});
    return out;
}

// Takes the first list by value, so appending leaves the caller's list alone.
std::vector<pass> operator+(std::vector<pass> a, const std::vector<pass> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct detector_case {
    const char *name;
    uint32_t limit;
    std::vector<pass> passes;
    std::vector<int> runs_after; // 1-based passes in which the script runs
    uint32_t held_ticks;
    bool fired;
};

void PrintTo(const detector_case &c, std::ostream *os)
{
    *os << c.name;
}

class HoldDetector : public testing::TestWithParam<detector_case> {};

TEST_P(HoldDetector, RunsTheScriptOncePerLongHold)
{
    const detector_case &c = GetParam();
    hold_detector d{};
    // The list is global and still holds what earlier tests recorded.
    scripts_run.clear();
    std::vector<int> runs;
    for (size_t i = 0; i < c.passes.size(); i++) {
        size_t before = scripts_run.size();
        hold_detector_step(d, c.passes[i].state, c.passes[i].tick, c.limit, SCRIPT);
        // A longer list means the script ran in this pass; passes are numbered from 1.
        if (scripts_run.size() != before)
            runs.push_back(int(i) + 1);
    }
    EXPECT_EQ(runs, c.runs_after);
    for (const std::string &s : scripts_run)
        EXPECT_EQ(s, SCRIPT);
    EXPECT_EQ(d.held_ticks, c.held_ticks);
    EXPECT_EQ(d.fired, c.fired);
}

const pass RELEASED{BUTTON_STATE_RELEASED, 0};
// A tick that arrives with a released report is not counted: in release_rearms, passes 12 to 21
// bring five ticks and the final count is 5, not 6.
const pass RELEASED_ON_TICK{BUTTON_STATE_RELEASED, 1};

// In second_hold_without_release, 12 passes give 6 ticks, the two other reports add none, and 12
// more passes bring the count to 12, but fired is still set and nothing runs again. In
// reports_of_one, 3 ticks are kept across the gap and passes 10 and 12 make them 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoldDetector,
    testing::Values(
        // Reset: the count goes from 4 to 5 in the 10th pass when the first pressed pass marks.
        detector_case{"reset_from_marking_pass", RESET_HOLD_LIMIT, pressed(10, 0), {10}, 5, true},
        detector_case{"reset_from_measuring_pass", RESET_HOLD_LIMIT, pressed(9, 1), {9}, 5, true},
        detector_case{"reset_held_on_runs_nothing_more", RESET_HOLD_LIMIT, pressed(40, 0), {10}, 20, true},
        detector_case{"reset_released_after_four_ticks", RESET_HOLD_LIMIT, pressed(8, 0) + std::vector<pass>{RELEASED},
                      {}, 0, false},
        detector_case{"second_hold_without_release_runs_nothing", RESET_HOLD_LIMIT,
                      pressed(12, 0) + std::vector<pass>{{1, 0}, {0, 1}} + pressed(12, 0), {10}, 12, true},
        detector_case{"release_rearms", RESET_HOLD_LIMIT,
                      pressed(10, 0) + std::vector<pass>{RELEASED_ON_TICK} + pressed(10, 0), {10, 21}, 5, true},
        detector_case{"reports_of_one_keep_the_count", RESET_HOLD_LIMIT,
                      pressed(6, 0) + std::vector<pass>{{1, 0}, {1, 1}, {1, 0}} + pressed(4, 1), {12}, 5, true},
        detector_case{"zero_negative_and_other_values_change_nothing", RESET_HOLD_LIMIT,
                      pressed(4, 0) + std::vector<pass>{{0, 1}, {-1, 1}, {7, 1}, {INT32_MIN, 1}, {INT32_MAX, 1}, {4, 1}},
                      {}, 2, false},
        detector_case{"one_touch_after_two_ticks", ONE_TOUCH_HOLD_LIMIT, pressed(4, 0), {4}, 2, true},
        detector_case{"one_touch_released_after_one_tick", ONE_TOUCH_HOLD_LIMIT,
                      pressed(2, 0) + std::vector<pass>{RELEASED} + pressed(3, 0), {}, 1, false}),
    [](const testing::TestParamInfo<detector_case> &info) { return info.param.name; });

} // namespace
