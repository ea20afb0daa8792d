// SPDX-License-Identifier: MIT
/*
 * Asks /dev/buttons what a caller may ask it, right and wrong, and prints
 * one line per request with what came back, the same on every machine and
 * word size when the driver is right:
 *   "0x80046B03 ok state=0|2|3"      a button's request with a good answer address
 *   "0x80046B06 ENOTTY"              a request the driver does not know
 *   "0x80046B03 at NULL EFAULT"      a bad answer address
 *
 * With --release it opens the device, says "ready", waits for a line on its
 * input (sent once the power key has been pressed and let go), and then asks
 * for the power button at a bad address and twice at a good one, printing
 * the states: the release must not be lost to the failed request.
 *
 * usage: buttons_probe [--release] [DEVICE]      (default /dev/buttons)
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

struct answer {
    uint32_t info;
    int32_t state;
};

static const char *error_name(int e)
{
    switch (e) {
    case ENOTTY:
        return "ENOTTY";
    case EFAULT:
        return "EFAULT";
    case EINVAL:
        return "EINVAL";
    default:
        return strerror(e);
    }
}

static int exact_states;

static void ask(int fd, unsigned long request, void *at, const char *at_name)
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
    memcpy(&a, at, sizeof a);
    if (!exact_states && (a.state == 0 || a.state == 2 || a.state == 3))
        printf(" ok state=0|2|3\n");
    else
        printf(" ok state=%d\n", (int)a.state);
}

int main(int argc, char **argv)
{
    int release = argc > 1 && strcmp(argv[1], "--release") == 0;
    const char *path = argc > 1 + release ? argv[1 + release] : "/dev/buttons";
    int fd = open(path, O_RDWR);
    if (fd < 0) {
        printf("open %s: %s\n", path, strerror(errno));
        return 1;
    }
    struct answer a;
    if (release) {
        char line[16];
        printf("ready\n");
        fflush(stdout);
        if (!fgets(line, sizeof line, stdin))
            return 1;
        exact_states = 1;
        ask(fd, 0x80046B03, NULL, "NULL");
        ask(fd, 0x80046B03, &a, NULL);
        ask(fd, 0x80046B03, &a, NULL);
        return 0;
    }
    for (unsigned long r = 0x80046B03; r <= 0x80046B05; r++)
        ask(fd, r, &a, NULL);
    /* Neighbours of the three: another number, another size, another direction, no data. */
    static const unsigned long unknown[] = {0x80046B02, 0x80046B06, 0x80086B03, 0x40046B03, 0x00006B03, 0x5401};
    for (size_t i = 0; i < sizeof unknown / sizeof unknown[0]; i++)
        ask(fd, unknown[i], &a, NULL);
    /* A read-only page, and a writable one with nothing mapped after it. */
    long page_size = sysconf(_SC_PAGESIZE);
    char *pages = mmap(NULL, 3 * page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(pages + page_size, page_size, PROT_READ | PROT_WRITE) < 0 ||
        munmap(pages + 2 * page_size, page_size) < 0)
        return 1;
    for (unsigned long r = 0x80046B03; r <= 0x80046B05; r++) {
        ask(fd, r, NULL, "NULL");
        ask(fd, r, (void *)1, "address 1");
        ask(fd, r, pages, "a read-only page");
        /* The request's size field says 4, but the answer is 8 bytes. */
        ask(fd, r, pages + 2 * page_size - 4, "4 bytes before an unmapped page");
    }
    return 0;
}
