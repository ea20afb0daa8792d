// SPDX-License-Identifier: MIT
#include "button_device.h"

#include <stdio.h>

// One ioctl helper serves all three buttons; the getters only choose the request code.
static int query_button_state(int fd, unsigned long request)
{
    // Needs room for both words: state lies beyond the 4 bytes the request encodes.
    button_report report{};
    if (ioctl(fd, request, &report) < 0) {
        puts("get data failed");
        return -1;
    }
    return report.state;
}

int get_power_button_state(int fd)
{
    return query_button_state(fd, BUTTON_IOC_GET_POWER);
}

int get_reset_button_state(int fd)
{
    return query_button_state(fd, BUTTON_IOC_GET_RESET);
}

int get_one_touch_button_state(int fd)
{
    return query_button_state(fd, BUTTON_IOC_GET_ONE_TOUCH);
}
