// SPDX-License-Identifier: MIT
#include "button_actions.h"
#include "button_device.h"
#include "fake_action_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Walks power_sequence_step through lists of reports and checks after each pass whether a script
// ran and which one. The expected course is the LED action on the third pressed tick, which arms
// the button, and then the shutdown on each released report. The final count and armed flag are
// checked too.
constexpr const char LED[] = "/etc/sysconfig/system-script/shutdown_led_action";
constexpr const char SHUTDOWN[] = "/etc/sysconfig/system-script/shutdown";
constexpr int P = BUTTON_STATE_PRESSED;
constexpr int R = BUTTON_STATE_RELEASED;

struct step {
    int state;
    int tick;
    const char *runs; // the script run in this pass, or nullptr
};

struct power_case {
    const char *name;
    std::vector<step> steps;
    uint32_t held_ticks;
    bool armed;
};

void PrintTo(const power_case &c, std::ostream *os)
{
    *os << c.name;
}

class PowerSequence : public testing::TestWithParam<power_case> {};

TEST_P(PowerSequence, ArmsThenShutsDownOnRelease)
{
    const power_case &c = GetParam();
    // The state is global and stays armed after a case, so each case starts from a cleared one.
    power_button = {};
    scripts_run.clear();
    for (size_t i = 0; i < c.steps.size(); i++) {
        size_t before = scripts_run.size();
        power_sequence_step(c.steps[i].state, c.steps[i].tick);
        if (c.steps[i].runs) {
            // Stops the test if nothing ran, because back() on an empty list is undefined.
            ASSERT_EQ(scripts_run.size(), before + 1) << "pass " << i + 1;
            EXPECT_EQ(scripts_run.back(), c.steps[i].runs) << "pass " << i + 1;
        } else {
            // The message is built only when the check fails, and then the list has at least one
            // entry.
            EXPECT_EQ(scripts_run.size(), before) << "pass " << i + 1 << " ran " << scripts_run.back();
        }
    }
    EXPECT_EQ(power_button.held_ticks, c.held_ticks);
    EXPECT_EQ(power_button.armed, c.armed);
}

// Counting stops at 3 once armed, so pressed ticks after the LED action leave held_ticks at 3.
// Before that a release clears the count: two ticks, a release and two more end at 2, unarmed.
// Reports of 1, 0 and -1 add nothing even on a tick, so in the last case only the first, fifth and
// sixth passes count.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerSequence,
    testing::Values(
        power_case{"led_action_on_third_tick",
                   {{P, 0, nullptr}, {P, 1, nullptr}, {P, 0, nullptr}, {P, 1, nullptr}, {P, 0, nullptr}, {P, 1, LED}},
                   3, true},
        power_case{"held_longer_runs_nothing_more_and_stops_counting",
                   {{P, 1, nullptr}, {P, 1, nullptr}, {P, 1, LED}, {P, 1, nullptr}, {P, 1, nullptr}, {7, 1, nullptr}},
                   3, true},
        power_case{"shutdown_on_every_released_report_once_armed",
                   {{P, 1, nullptr}, {P, 1, nullptr}, {P, 1, LED}, {R, 0, SHUTDOWN}, {R, 1, SHUTDOWN},
                    {P, 1, nullptr}, {0, 1, nullptr}, {-1, 1, nullptr}, {R, 0, SHUTDOWN}},
                   3, true},
        power_case{"released_before_three_ticks_runs_nothing",
                   {{P, 1, nullptr}, {P, 1, nullptr}, {R, 0, nullptr}, {P, 1, nullptr}, {P, 1, nullptr}},
                   2, false},
        power_case{"other_reports_keep_the_count",
                   {{P, 1, nullptr}, {1, 1, nullptr}, {0, 1, nullptr}, {-1, 1, nullptr}, {P, 1, nullptr},
                    {P, 1, LED}},
                   3, true}),
    [](const testing::TestParamInfo<power_case> &info) { return info.param.name; });

} // namespace
