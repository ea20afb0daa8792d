// SPDX-License-Identifier: MIT
/*
 * A real /dev/buttons for a board without its driver: a character device in
 * user space through the kernel's CUSE protocol (/dev/cuse), answering the
 * three button requests from a scenario played in real time.
 *
 * usage: buttons_cuse SCENARIO LOG
 *
 * Scenario time 0 is the first request. Each request is logged with the
 * time since boot in milliseconds and the caller's pid:
 * "t_ms=12345 req=0x80046B04 button=reset state=2 pid=71 flags=0xa".
 */
#include "buttons_uapi.h"
#include "scenario.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#define REQ_POWER ((unsigned)BUTTONS_REQ_POWER)
#define REQ_RESET ((unsigned)BUTTONS_REQ_RESET)
#define REQ_ONE_TOUCH ((unsigned)BUTTONS_REQ_ONE_TOUCH)
#define ANSWER_SIZE 8
#define DEVICE_INFO "DEVNAME=buttons"

static struct scenario scn;
static struct scn_player player;
static FILE *log_file;
static int64_t t0_us = -1;

static int64_t boot_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static void log_line(const char *fmt, ...)
{
    fprintf(log_file, "t_ms=%lld ", (long long)(boot_us() / 1000));
    va_list ap;
    va_start(ap, fmt);
    vfprintf(log_file, fmt, ap);
    va_end(ap);
    fputc('\n', log_file);
    fflush(log_file);
}

/* One reply: the header and up to two pieces of payload, in one write. */
static void reply(int fd, uint64_t unique, int error, const void *a, size_t a_len, const void *b, size_t b_len)
{
    struct fuse_out_header out = {(uint32_t)(sizeof out + a_len + b_len), error, unique};
    struct iovec iov[3] = {{&out, sizeof out}, {(void *)a, a_len}, {(void *)b, b_len}};
    if (writev(fd, iov, 3) < 0 && errno != ENOENT) /* ENOENT: the request was interrupted */
        log_line("reply failed: %s", strerror(errno));
}

static int request_button(uint32_t cmd)
{
    switch (cmd) {
    case REQ_POWER:
        return SCN_POWER;
    case REQ_RESET:
        return SCN_RESET;
    case REQ_ONE_TOUCH:
        return SCN_ONE_TOUCH;
    default:
        return -1;
    }
}

static void on_ioctl(int fd, const struct fuse_in_header *in, const struct fuse_ioctl_in *io)
{
    int b = request_button(io->cmd);
    if (b < 0) {
        log_line("req=0x%X result=-ENOTTY", io->cmd);
        reply(fd, in->unique, -ENOTTY, NULL, 0, NULL, 0);
        return;
    }
    /* The request's size field says 4; the answer is 8 bytes. Ask the kernel
     * for room for 8 at the caller's address, then answer. */
    if (io->out_size < ANSWER_SIZE) {
        struct fuse_ioctl_out out = {0, FUSE_IOCTL_RETRY, 0, 1};
        struct fuse_ioctl_iovec iov = {io->arg, ANSWER_SIZE};
        reply(fd, in->unique, 0, &out, sizeof out, &iov, sizeof iov);
        return;
    }
    int64_t now = boot_us();
    if (t0_us < 0) {
        t0_us = now;
        log_line("scenario starts");
    }
    scenario_player_advance(&player, &scn, now - t0_us);
    int32_t state;
    if (scenario_player_query(&player, &scn, b, &state) < 0) {
        log_line("req=0x%X button=%s result=-EIO", io->cmd, scenario_button_name(b));
        reply(fd, in->unique, -EIO, NULL, 0, NULL, 0);
        return;
    }
    uint32_t answer[2] = {0x4254u + (uint32_t)b, (uint32_t)state};
    struct fuse_ioctl_out out = {0, 0, 0, 0};
    /* The flags tell a 32-bit caller (FUSE_IOCTL_32BIT) and one through a
     * 64-bit kernel's compat path (FUSE_IOCTL_COMPAT); the answer is the
     * same two 32-bit words for every caller. */
    log_line("req=0x%X button=%s state=%d pid=%u flags=0x%x", io->cmd, scenario_button_name(b), (int)state,
             in->pid, io->flags);
    reply(fd, in->unique, 0, &out, sizeof out, answer, sizeof answer);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: buttons_cuse SCENARIO LOG\n");
        return 2;
    }
    char err[256];
    if (scenario_load(argv[1], &scn, err, sizeof err) < 0) {
        fprintf(stderr, "buttons_cuse: %s\n", err);
        return 2;
    }
    for (int i = 0; i < scn.n_events; i++)
        if (scn.events[i].kind == SCN_CLOCK)
            fprintf(stderr, "buttons_cuse: %s:%d: clock jumps are not played on a real clock\n", argv[1],
                    scn.events[i].line);
    scenario_player_start(&player);
    log_file = fopen(argv[2], "a");
    if (!log_file) {
        fprintf(stderr, "buttons_cuse: %s: %s\n", argv[2], strerror(errno));
        return 1;
    }
    int fd = open("/dev/cuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "buttons_cuse: /dev/cuse: %s\n", strerror(errno));
        return 1;
    }
    static char buf[FUSE_MIN_READ_BUFFER + 65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == ENOENT)
                continue;
            fprintf(stderr, "buttons_cuse: read /dev/cuse: %s\n", strerror(errno));
            return 1;
        }
        if ((size_t)n < sizeof(struct fuse_in_header))
            continue;
        const struct fuse_in_header *in = (const struct fuse_in_header *)buf;
        const void *arg = buf + sizeof *in;
        switch (in->opcode) {
        case CUSE_INIT: {
            const struct cuse_init_in *init = arg;
            struct cuse_init_out out;
            memset(&out, 0, sizeof out);
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.flags = CUSE_UNRESTRICTED_IOCTL;
            out.max_read = 65536;
            out.max_write = 4096;
            log_line("cuse init: kernel protocol %u.%u", init->major, init->minor);
            reply(fd, in->unique, 0, &out, sizeof out, DEVICE_INFO, sizeof DEVICE_INFO);
            break;
        }
        case FUSE_OPEN: {
            const struct fuse_open_in *open_in = arg;
            struct fuse_open_out out = {0, 0, 0};
            log_line("open flags=0x%x pid=%u", open_in->flags, in->pid);
            reply(fd, in->unique, 0, &out, sizeof out, NULL, 0);
            break;
        }
        case FUSE_RELEASE:
            log_line("release pid=%u", in->pid);
            reply(fd, in->unique, 0, NULL, 0, NULL, 0);
            break;
        case FUSE_IOCTL:
            on_ioctl(fd, in, arg);
            break;
        case FUSE_INTERRUPT:
            break; /* no reply */
        default:
            reply(fd, in->unique, -ENOSYS, NULL, 0, NULL, 0);
            break;
        }
    }
}
