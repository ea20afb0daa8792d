// SPDX-License-Identifier: MIT
#include "button_actions.h"

#include "action_script.h"
#include "button_device.h"
#include "paths.h"

// Turns successive button states into script runs. Held ticks add up across calls in these
// globals, and a step that starts a script returns only once it ends.
hold_detector reset_detector;
hold_detector one_touch_detector;
power_sequence power_button;

void hold_detector_step(hold_detector &detector, int state, int tick, uint32_t limit,
                        const char *path)
{
    if (state == BUTTON_STATE_PRESSED) {
        detector.held_ticks += static_cast<uint32_t>(tick);
        // With limit 4 and tick 1, the fifth pressed call reaches 5 and fires; fired then blocks
        // repeats until a release.
        if (detector.held_ticks > limit && !detector.fired) {
            detector.fired = true;
            run_action_script(path);
        }
    } else if (state == BUTTON_STATE_RELEASED) {
        // Any other state, such as -1 from a failed query, leaves the hold as it was.
        detector.held_ticks = 0;
        detector.fired = false;
    }
}

void power_sequence_step(int state, int tick)
{
    if (!power_button.armed) {
        if (state == BUTTON_STATE_PRESSED) {
            power_button.held_ticks += static_cast<uint32_t>(tick);
            if (power_button.held_ticks > POWER_HOLD_LIMIT) {
                power_button.armed = true;
                run_action_script(PATH_SHUTDOWN_LED_ACTION);
            }
        } else if (state == BUTTON_STATE_RELEASED) {
            power_button.held_ticks = 0;
        }
    } else if (state == BUTTON_STATE_RELEASED) {
        // armed stays set, so later presses no longer count.
        run_action_script(PATH_SHUTDOWN);
    }
}
