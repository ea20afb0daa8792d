// SPDX-License-Identifier: MIT
// The button driver's interface: the device path, the three read requests,
// the answer record and the state values the service acts on.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>

constexpr const char BUTTON_DEVICE_PATH[] = "/dev/buttons";

constexpr unsigned long BUTTON_IOC_GET_POWER = 0x80046B03UL;
constexpr unsigned long BUTTON_IOC_GET_RESET = 0x80046B04UL;
constexpr unsigned long BUTTON_IOC_GET_ONE_TOUCH = 0x80046B05UL;

static_assert(BUTTON_IOC_GET_POWER == _IOR('k', 3, int), "power request must be _IOR('k', 3, int)");
static_assert(BUTTON_IOC_GET_RESET == _IOR('k', 4, int), "reset request must be _IOR('k', 4, int)");
static_assert(BUTTON_IOC_GET_ONE_TOUCH == _IOR('k', 5, int),
              "one-touch request must be _IOR('k', 5, int)");

constexpr int32_t BUTTON_STATE_PRESSED = 2;
constexpr int32_t BUTTON_STATE_RELEASED = 3;

// The request's size field says 4, but the driver fills both words.
struct button_report {
    uint32_t info;
    int32_t state;
};

static_assert(sizeof(button_report) == 8, "the driver's answer is two 32-bit words");
static_assert(offsetof(button_report, info) == 0, "info is the first word");
static_assert(offsetof(button_report, state) == 4, "state is the second word");

// Each returns the state the driver reported, or -1 (after the line
// "get data failed") when the request fails.
int get_power_button_state(int fd);
int get_reset_button_state(int fd);
int get_one_touch_button_state(int fd);
