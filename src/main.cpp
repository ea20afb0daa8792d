// SPDX-License-Identifier: MIT
#include "daemonize.h"
#include "hold_timer.h"
#include "poll_loop.h"

// Polls whether or not daemonize succeeds, starting with no mark set.
int main(int, char **)
{
    (void)daemonize();
    hold_timer_reset();
    button_poll_loop();
    return 0;
}
