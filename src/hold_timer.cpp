// SPDX-License-Identifier: MIT
#include "hold_timer.h"

// Measures ticks against one shared mark. The call after a reset only sets the mark and returns 0,
// so a tick needs a second call.
hold_timer the_hold_timer;

void hold_timer_reset()
{
    the_hold_timer.mark_set = false;
}

int64_t hold_timer_elapsed_at(int64_t now_us)
{
    if (!the_hold_timer.mark_set) {
        the_hold_timer.mark_us = now_us;
        the_hold_timer.mark_set = true;
        return 0;
    }
    return now_us - the_hold_timer.mark_us;
}

int tick_from_elapsed(int64_t elapsed_us)
{
    // Integer division drops the fraction toward zero, so -499999 to 499999 gives no tick.
    if (elapsed_us / TICK_US != 0) {
        hold_timer_reset();
        return 1;
    }
    return 0;
}
