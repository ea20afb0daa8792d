// SPDX-License-Identifier: MIT
#include "hold_timer.h"

#include <stddef.h>

// Reads the wall clock, so setting the clock can cause or delay a tick.
int64_t hold_timer_elapsed_us()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return hold_timer_elapsed_at(timeval_to_us(tv));
}
