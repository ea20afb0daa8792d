// SPDX-License-Identifier: MIT
#include "poll_loop.h"

#include "button_actions.h"
#include "button_device.h"
#include "hold_timer.h"
#include "paths.h"

#include <stdio.h>
#include <fcntl.h>
#include <unistd.h>

// Steps the three hold rules with one tick value per pass, each button's query made just before
// its own step.
void button_poll_loop()
{
    power_button.armed = false;
    reset_detector.fired = false;
    one_touch_detector.fired = false;

    int fd = open(BUTTON_DEVICE_PATH, O_RDWR);
    if (fd < 0) {
        puts("open /dev/buttons failed");
        return;
    }

    for (;;) {
        // Taken once per pass, because measuring can set the mark and a tick clears it. With the
        // 500000 us sleep one pass marks and the next ticks, so ticks come about every second
        // pass.
        int tick = tick_from_elapsed(hold_timer_elapsed_us());
        power_sequence_step(get_power_button_state(fd), tick);
        hold_detector_step(reset_detector, get_reset_button_state(fd), tick, RESET_HOLD_LIMIT,
                           PATH_RESET);
        hold_detector_step(one_touch_detector, get_one_touch_button_state(fd), tick,
                           ONE_TOUCH_HOLD_LIMIT, PATH_ONE_TOUCH_BUTTON);
        usleep(POLL_INTERVAL_US);
    }
}
