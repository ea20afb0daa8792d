// SPDX-License-Identifier: MIT
/*
 * /dev/buttons as the project's tools speak to it: the board probe, the
 * CUSE driver, the simulated driver, the module's stress program and the
 * simulator's record reader. The three read requests, the 8-byte answer
 * and the states (buttons(4)). The service keeps its own copy, the
 * interface as its design states it (src/button_device.h), and the kernel
 * module its own, in the kernel's style; each is checked at compile time.
 */
#ifndef BUTTONS_UAPI_H
#define BUTTONS_UAPI_H

#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>

#define BUTTONS_DEVICE "/dev/buttons"

/* _IOR('k', nr, int): read requests whose size field says 4, though the
 * answer is 8 bytes. */
#define BUTTONS_REQ_POWER 0x80046B03UL
#define BUTTONS_REQ_RESET 0x80046B04UL
#define BUTTONS_REQ_ONE_TOUCH 0x80046B05UL

#define BUTTONS_STATE_IDLE 0
#define BUTTONS_STATE_PRESSED 2
#define BUTTONS_STATE_RELEASED 3

struct buttons_answer {
    uint32_t info;
    int32_t state;
};

#ifdef __cplusplus
#define BUTTONS_STATIC_ASSERT static_assert
#else
#define BUTTONS_STATIC_ASSERT _Static_assert
#endif
BUTTONS_STATIC_ASSERT(BUTTONS_REQ_POWER == _IOR('k', 3, int), "power: _IOR('k', 3, int)");
BUTTONS_STATIC_ASSERT(BUTTONS_REQ_RESET == _IOR('k', 4, int), "reset: _IOR('k', 4, int)");
BUTTONS_STATIC_ASSERT(BUTTONS_REQ_ONE_TOUCH == _IOR('k', 5, int), "one-touch: _IOR('k', 5, int)");
BUTTONS_STATIC_ASSERT(sizeof(struct buttons_answer) == 8, "the answer is two 32-bit words");
BUTTONS_STATIC_ASSERT(offsetof(struct buttons_answer, state) == 4, "state is the second word");

#endif
