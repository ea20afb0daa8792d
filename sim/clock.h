// SPDX-License-Identifier: MIT
// The simulator's clocks in microseconds, for its C and C++ parts: the
// monotonic one for intervals, and the real one that scenarios' dates and
// the service's own clock are read against.
#pragma once

#include <stdint.h>
#include <time.h>

static inline int64_t mono_us(void)
{
    struct timespec ts = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static inline int64_t real_wall_us(void)
{
    struct timespec ts = {0, 0};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}
