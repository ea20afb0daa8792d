// SPDX-License-Identifier: MIT
// The hold logic of the three buttons.
#pragma once

#include <stdint.h>

constexpr uint32_t POWER_HOLD_LIMIT = 2;
constexpr uint32_t RESET_HOLD_LIMIT = 4;
constexpr uint32_t ONE_TOUCH_HOLD_LIMIT = 1;

struct hold_detector {
    uint32_t held_ticks;
    bool fired;
};

struct power_sequence {
    uint32_t held_ticks;
    bool armed;
};

extern hold_detector reset_detector;
extern hold_detector one_touch_detector;
extern power_sequence power_button;

// Runs path once per hold, in the pass in which held_ticks exceeds limit.
void hold_detector_step(hold_detector &detector, int state, int tick, uint32_t limit,
                        const char *path);

// Runs the shutdown LED action after a long hold, then the shutdown on every
// released report from then on.
void power_sequence_step(int state, int tick);
