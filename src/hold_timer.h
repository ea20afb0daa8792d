// SPDX-License-Identifier: MIT
// The hold timer: a mark on the wall clock from which ticks are measured.
#pragma once

#include <stdint.h>
#include <sys/time.h>

constexpr int64_t TICK_US = 500000;

struct hold_timer {
    bool mark_set;
    int64_t mark_us;
};

extern hold_timer the_hold_timer;

void hold_timer_reset();

// Microseconds since the mark, or 0 after setting it to now_us.
int64_t hold_timer_elapsed_at(int64_t now_us);

// The same, at the current wall-clock time.
int64_t hold_timer_elapsed_us();

// One tick when elapsed is at least TICK_US away in either direction; the
// timer is then reset so the next measurement sets a new mark.
int tick_from_elapsed(int64_t elapsed_us);

// Formed in 64 bits: tv_sec is 32 bits wide on some boards.
constexpr int64_t timeval_to_us(const timeval &tv)
{
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + static_cast<int64_t>(tv.tv_usec);
}
