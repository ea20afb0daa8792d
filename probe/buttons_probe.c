// SPDX-License-Identifier: MIT
/*
 * buttons_probe: checks a button driver's /dev/buttons against buttons(4),
 * as button_daemon(8) relies on it: the three requests, the 8-byte answer,
 * the states while a button is held and after it is let go, and how long
 * the driver says 3. See buttons_probe(8).
 *
 *   buttons_probe [--wait SEC] [DEVICE]          asks a person for each button
 *   buttons_probe --cues [--wait SEC] [DEVICE]   the same, with "cue: hold power"
 *                                                lines for a program that presses
 *   buttons_probe --once [DEVICE]                each request once, for init scripts
 *   buttons_probe --answers [DEVICE]             every request, right and wrong
 *   buttons_probe --release [DEVICE]             a release kept past a failed request
 *
 * Exit status 0 when the driver answers as buttons(4) says, 1 on any
 * mismatch (each named: the request, what came, what buttons(4) says), 2
 * for a bad command line.
 */
#include "buttons_uapi.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#define STATE_PRESSED BUTTONS_STATE_PRESSED
#define STATE_RELEASED BUTTONS_STATE_RELEASED
#define FILL 0xA5u
/* Time is counted in samples, a request of each button and a sleep of
 * SAMPLE_US: so the probe runs the same under a simulated driver's clock. */
#define SAMPLE_US 20000
#define SAMPLES_PER_S (1000000 / SAMPLE_US)
#define HELD_SAMPLES SAMPLES_PER_S
#define UP_SAMPLES (SAMPLES_PER_S * 3 / 5)

/* The answer, and the bytes after it that a driver must leave alone. */
struct answer {
    uint32_t info;
    int32_t state;
    unsigned char after[8];
};

static const struct {
    unsigned long request;
    const char *name;
} buttons[] = {{BUTTONS_REQ_POWER, "power"}, {BUTTONS_REQ_RESET, "reset"}, {BUTTONS_REQ_ONE_TOUCH, "one-touch"}};
#define N_BUTTONS 3

static const char *device = BUTTONS_DEVICE;
static int mismatches;
/* A button with a fault is checked no further, and not asked while another
 * is: the others are still checked, so that every fault is named. */
static int broken[N_BUTTONS];
static int cues;
static long wait_s = 60;

static const char *error_name(int e)
{
    switch (e) {
    case ENOTTY:
        return "ENOTTY";
    case EFAULT:
        return "EFAULT";
    case EINVAL:
        return "EINVAL";
    case EIO:
        return "EIO";
    default:
        return strerror(e);
    }
}

static void mismatch(int b, const char *when, const char *came, const char *says)
{
    printf("MISMATCH 0x%08lX (%s), %s: %s; buttons(4): %s\n", buttons[b].request, buttons[b].name, when, came, says);
    fflush(stdout);
    mismatches++;
}

/* A 32-bit program on a 64-bit kernel reaches the driver through its
 * compat path: without .compat_ioctl every request fails there. */
static void compat_hint(void)
{
    static int given;
    struct utsname u;
    if (given++ || sizeof(long) != 4 || uname(&u) < 0)
        return;
    if (strcmp(u.machine, "aarch64") && strcmp(u.machine, "x86_64") && strncmp(u.machine, "riscv64", 7))
        return;
    printf("  a 32-bit caller on a 64-bit kernel (%s): the driver needs .compat_ioctl "
           "(compat_ptr_ioctl) to answer it\n",
           u.machine);
}

/*
 * One request. Returns the state, or -1 with a mismatch named: the request
 * failed, or the driver wrote fewer than the 8 bytes, or more.
 */
static int ask(int fd, int b, const char *when)
{
    struct answer a;
    char came[96];
    memset(&a, FILL, sizeof a);
    if (ioctl(fd, buttons[b].request, &a) < 0) {
        int e = errno;
        snprintf(came, sizeof came, "the request failed with %s", error_name(e));
        mismatch(b, when, came, "each of the three requests answers");
        if (e == ENOTTY)
            compat_hint();
        return -1;
    }
    unsigned char fill[sizeof a.after];
    memset(fill, FILL, sizeof fill);
    uint32_t untouched;
    memset(&untouched, FILL, sizeof untouched);
    if ((uint32_t)a.state == untouched) {
        mismatch(b, when, "the second word (state) was not written",
                 "the answer is 8 bytes, info then state, though the request's size field says 4");
        return -1;
    }
    if (a.info == untouched)
        mismatch(b, when, "the first word (info) was not written", "the answer is 8 bytes, info then state");
    if (memcmp(a.after, fill, sizeof fill) != 0) {
        mismatch(b, when, "bytes after the 8 were written", "the answer is 8 bytes");
        return -1;
    }
    if (a.state < 0) {
        snprintf(came, sizeof came, "state %d", (int)a.state);
        mismatch(b, when, came, "0, 2 or 3 (a negative state reads as a failed request)");
        return -1;
    }
    return a.state;
}

static void say(const char *cue, int b, const char *prose)
{
    if (cues)
        printf("cue: %s %s\n", cue, buttons[b].name);
    else
        printf("%s the %s button%s\n", prose, buttons[b].name,
               strcmp(cue, "hold") == 0 ? " down, and keep it down until asked to let go." : ".");
    fflush(stdout);
}

/* Button b's state, while the others, up, must not read 2: one that does,
 * or fails, is named and left out from then on. */
static int sample(int fd, int b, const char *when)
{
    int s = ask(fd, b, when);
    if (s < 0)
        return -1;
    for (int o = 0; o < N_BUTTONS; o++) {
        if (o == b || broken[o])
            continue;
        int os = ask(fd, o, when);
        if (os == STATE_PRESSED) {
            char came[96];
            snprintf(came, sizeof came, "read 2 while only the %s button was pressed", buttons[b].name);
            mismatch(o, when, came, "each request answers for its own button");
        }
        if (os < 0 || os == STATE_PRESSED)
            broken[o] = 1;
    }
    return s;
}

/* Waits for button b to read something else than 'not' (or, with want
 * >= 0, to read want). -2 when it does not come within the wait. */
static int wait_for(int fd, int b, int want, int not, const char *when)
{
    for (long n = 0; n < wait_s * SAMPLES_PER_S; n++) {
        int s = sample(fd, b, when);
        if (s < 0)
            return -1;
        if (want >= 0 ? s == want : s != not)
            return s;
        usleep(SAMPLE_US);
    }
    return -2;
}

/* A hold and a release of button b; its release mode in *mode. */
static int check_button(int fd, int b, const char **mode)
{
    char came[96];
    say("hold", b, "Press");
    int s = wait_for(fd, b, STATE_PRESSED, -1, "while it is held");
    if (s == -2) {
        snprintf(came, sizeof came, "no 2 within %ld s of the cue to press it", wait_s);
        mismatch(b, "while it is held", came, "2 while the button is held");
    }
    if (s < 0)
        return -1;
    for (int n = 1; n <= HELD_SAMPLES; n++) {
        usleep(SAMPLE_US);
        s = sample(fd, b, "while it is held");
        if (s < 0)
            return -1;
        if (s != STATE_PRESSED) {
            snprintf(came, sizeof came, "%d, %d ms after it first read 2", s, n * SAMPLE_US / 1000);
            mismatch(b, "while it is held", came, "2 for as long as the button is held");
            return -1;
        }
    }
    say("let go", b, "Let go of");
    s = wait_for(fd, b, -1, STATE_PRESSED, "after its release");
    if (s == -2) {
        snprintf(came, sizeof came, "still 2 %ld s after the cue to let it go", wait_s);
        mismatch(b, "after its release", came, "3 after the button is let go");
    }
    if (s < 0)
        return -1;
    if (s != STATE_RELEASED) {
        snprintf(came, sizeof came, "%d first, not 3", s);
        mismatch(b, "after its release", came, "3 after the button is let go, before any other value");
        return -1;
    }
    int threes = 0, others = 0, last_other = 0;
    for (int n = 0; n < UP_SAMPLES; n++) {
        usleep(SAMPLE_US);
        s = sample(fd, b, "after its release");
        if (s < 0)
            return -1;
        if (s == STATE_RELEASED) {
            threes++;
        } else {
            others++;
            last_other = s;
        }
    }
    if (others == 0) {
        *mode = "3 while up";
    } else if (threes == 0 && last_other != STATE_PRESSED) {
        *mode = "3 once";
    } else {
        snprintf(came, sizeof came, "3, then %d and 3 mixed with the button up", last_other);
        mismatch(b, "after its release", came, "3 once, or 3 for as long as the button is up");
        return -1;
    }
    printf("  %s: 2 while held; after the release %s\n", buttons[b].name,
           others ? "3 once, then another value" : "3 for as long as it was up");
    fflush(stdout);
    return 0;
}

static int check(int fd)
{
    printf("buttons_probe: %s, a %d-bit caller\n", device, (int)(8 * sizeof(long)));
    for (int b = 0; b < N_BUTTONS; b++) {
        int s = ask(fd, b, "with nothing pressed");
        if (s < 0) {
            broken[b] = 1;
        } else if (s == STATE_PRESSED) {
            mismatch(b, "with nothing pressed", "2", "2 only while the button is held");
            broken[b] = 1;
        } else {
            printf("  %s: answers 8 bytes, state %d with nothing pressed\n", buttons[b].name, s);
        }
    }
    fflush(stdout);
    const char *modes[N_BUTTONS] = {NULL, NULL, NULL};
    for (int b = 0; b < N_BUTTONS; b++)
        if (!broken[b] && check_button(fd, b, &modes[b]) < 0)
            broken[b] = 1;
    if (mismatches) {
        printf("buttons_probe: %d %s\n", mismatches, mismatches == 1 ? "fault" : "faults");
        return 1;
    }
    if (strcmp(modes[0], modes[1]) || strcmp(modes[0], modes[2]))
        printf("note: the buttons differ in how long they read 3 after a release\n");
    printf("ok: every answer as buttons(4) says; release reported %s\n",
           strcmp(modes[0], "3 once") == 0 ? "once (then another value), as the buttons module does"
                                           : "while up: once armed, button_daemon runs its shutdown script on "
                                             "every pass while the power button is up");
    return 0;
}

/* For an init script: quiet when the device answers, else why not. */
static int once(int fd)
{
    int failed = 0;
    for (int b = 0; b < N_BUTTONS; b++) {
        struct answer a;
        memset(&a, FILL, sizeof a);
        if (ioctl(fd, buttons[b].request, &a) < 0) {
            int e = errno;
            printf("%s: the %s request 0x%08lX fails with %s\n", device, buttons[b].name, buttons[b].request,
                   error_name(e));
            if (e == ENOTTY && failed == 0)
                compat_hint();
            failed++;
        }
    }
    return failed == N_BUTTONS;
}

static int exact_states;

static void answer_line(int fd, unsigned long request, void *at, const char *at_name)
{
    int rc = ioctl(fd, request, at);
    printf("0x%08lX", request);
    if (at_name)
        printf(" at %s", at_name);
    if (rc < 0) {
        printf(" %s\n", error_name(errno));
        return;
    }
    struct answer a;
    memcpy(&a, at, 8);
    if (!exact_states && (a.state == 0 || a.state == 2 || a.state == 3))
        printf(" ok state=0|2|3\n");
    else
        printf(" ok state=%d\n", (int)a.state);
}

/*
 * One line per request with what came back, the same on every machine and
 * word size when the driver is right:
 *   "0x80046B03 ok state=0|2|3"      a button's request with a good answer address
 *   "0x80046B06 ENOTTY"              a request the driver does not know
 *   "0x80046B03 at NULL EFAULT"      a bad answer address
 */
static int answers(int fd)
{
    struct answer a;
    for (int b = 0; b < N_BUTTONS; b++)
        answer_line(fd, buttons[b].request, &a, NULL);
    /* Neighbours of the three: another number, another size, another direction, no data. */
    static const unsigned long unknown[] = {0x80046B02, 0x80046B06, 0x80086B03, 0x40046B03, 0x00006B03, 0x5401};
    for (size_t i = 0; i < sizeof unknown / sizeof unknown[0]; i++)
        answer_line(fd, unknown[i], &a, NULL);
    /* A read-only page, and a writable one with nothing mapped after it. */
    long page_size = sysconf(_SC_PAGESIZE);
    char *pages = mmap(NULL, 3 * page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(pages + page_size, page_size, PROT_READ | PROT_WRITE) < 0 ||
        munmap(pages + 2 * page_size, page_size) < 0)
        return 1;
    for (int b = 0; b < N_BUTTONS; b++) {
        unsigned long r = buttons[b].request;
        answer_line(fd, r, NULL, "NULL");
        answer_line(fd, r, (void *)1, "address 1");
        answer_line(fd, r, pages, "a read-only page");
        /* The request's size field says 4, but the answer is 8 bytes. */
        answer_line(fd, r, pages + 2 * page_size - 4, "4 bytes before an unmapped page");
    }
    return 0;
}

/* Says "ready", waits for a line on its input (sent once the power key has
 * been pressed and let go), then asks for the power button at a bad address
 * and twice at a good one: the release must not be lost to the failed request. */
static int release(int fd)
{
    struct answer a;
    char line[16];
    printf("ready\n");
    fflush(stdout);
    if (!fgets(line, sizeof line, stdin))
        return 1;
    exact_states = 1;
    answer_line(fd, BUTTONS_REQ_POWER, NULL, "NULL");
    answer_line(fd, BUTTONS_REQ_POWER, &a, NULL);
    answer_line(fd, BUTTONS_REQ_POWER, &a, NULL);
    return 0;
}

static int usage(void)
{
    fprintf(stderr, "usage: buttons_probe [--cues] [--wait SEC] [DEVICE]\n"
                    "       buttons_probe --once | --answers | --release [DEVICE]\n");
    return 2;
}

int main(int argc, char **argv)
{
    enum { CHECK, ONCE, ANSWERS, RELEASE } mode = CHECK;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (strcmp(argv[i], "--cues") == 0) {
            cues = 1;
        } else if (strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
            char *end;
            long s = strtol(argv[++i], &end, 10);
            if (*end || s <= 0 || s > 3600)
                return usage();
            wait_s = s;
        } else if (strcmp(argv[i], "--once") == 0) {
            mode = ONCE;
        } else if (strcmp(argv[i], "--answers") == 0) {
            mode = ANSWERS;
        } else if (strcmp(argv[i], "--release") == 0) {
            mode = RELEASE;
        } else {
            return usage();
        }
    }
    if (i < argc)
        device = argv[i++];
    if (i < argc)
        return usage();
    /* As the service opens it. */
    int fd = open(device, O_RDWR);
    if (fd < 0) {
        printf("%s: cannot open it read-write: %s\n", device, strerror(errno));
        return 1;
    }
    switch (mode) {
    case ONCE:
        return once(fd);
    case ANSWERS:
        return answers(fd);
    case RELEASE:
        return release(fd);
    default:
        return check(fd);
    }
}
