// SPDX-License-Identifier: MIT
/*
 * The simulated button driver: a preload library that stands in for
 * /dev/buttons, the wall clock, the sleep and the shell inside the service's
 * own process, plays a scenario and records what the service does.
 *
 * Settings come from the environment, read once when the library loads:
 *   BUTTONSIM_SCENARIO  the scenario file (without it, every button reads 0)
 *   BUTTONSIM_LOG       the record, one line per call; none when unset
 *   BUTTONSIM_MODE      "virtual" (default): time stands still but for the
 *                       sleeps and the scripts' running times, and scripts are
 *                       only recorded; "real": real time, scripts really run
 *   BUTTONSIM_T0_US     real mode: the wall-clock microsecond of scenario time 0
 *   BUTTONSIM_SCRIPTS   real mode: "record" records the scripts without running them
 *   BUTTONSIM_SCRIPT_OUTPUT  real mode: the file that the scripts' output is
 *                       appended to (otherwise they write where the service does)
 *   BUTTONSIM_LIVE      a file of six bytes, read at each query in place of
 *                       the scenario's events (the live panel writes it): one
 *                       per button in the order power, reset, one-touch, 'd'
 *                       while it is down, else 'u' (or '0' before its first
 *                       press); then one per button, its releases so far, mod
 *                       256. A button reads 2 while down; after a release, 3
 *                       once, then 0, as the kernel module reports it
 *
 * Built without the 64-bit time defines so that both the plain and the _TIME64
 * entry points glibc redirects to can be defined side by side.
 */
#include "buttons_uapi.h"
#include "clock.h"
#include "scenario.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#if defined(_TIME_BITS) || (defined(_FILE_OFFSET_BITS) && _FILE_OFFSET_BITS == 64 && !defined(__LP64__))
#error "build the simulated driver without the 64-bit time and offset defines"
#endif

/* The driver's side of the interface: the tools' header, not the service's. */
#define SIM_REQ_POWER BUTTONS_REQ_POWER
#define SIM_REQ_RESET BUTTONS_REQ_RESET
#define SIM_REQ_ONE_TOUCH BUTTONS_REQ_ONE_TOUCH
#define SIM_INFO_BASE 0x4254u /* arbitrary: the service never reads it */

struct sim_report {
    uint32_t info;
    int32_t state;
};

struct timeval64 {
    int64_t tv_sec;
    int64_t tv_usec;
};

static struct scenario scn;
static int real_mode;
static int record_scripts;
static char log_path[512];
static char live_path[512];
static char script_output[512];
static int device_fd = -1;
static unsigned long pass_no;
static int64_t vt_us;           /* virtual mode: scenario time */
static int64_t mono0_us;        /* real mode: monotonic time at scenario time 0 */
static struct scn_player player;

static int64_t scenario_now(void)
{
    return real_mode ? mono_us() - mono0_us : vt_us;
}

/* Opened for each line: the service closes descriptors and forks. */
static void log_line(const char *fmt, ...)
{
    if (log_path[0] == '\0')
        return;
    char buf[1024];
    int n = snprintf(buf, sizeof buf, "pid=%ld pass=%lu t=%lld ", (long)syscall(SYS_getpid), pass_no,
                     (long long)scenario_now());
    va_list ap;
    va_start(ap, fmt);
    int m = vsnprintf(buf + n, sizeof buf - (size_t)n - 1, fmt, ap);
    va_end(ap);
    if (m < 0)
        return;
    n += m;
    if ((size_t)n > sizeof buf - 2)
        n = (int)sizeof buf - 2;
    buf[n++] = '\n';
    int saved = errno;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        syscall(SYS_write, fd, buf, (size_t)n);
        syscall(SYS_close, fd);
    }
    errno = saved;
}

/* The end of the scenario: hold still until the runner ends the process. */
static void check_end(void)
{
    if (scenario_now() < scn.end_us)
        return;
    log_line("end");
    for (;;)
        pause();
}

static int64_t wall_now(void)
{
    int64_t t = scenario_now();
    scenario_player_advance(&player, &scn, t);
    if (real_mode)
        return real_wall_us() + player.clock_jumps_us;
    return scn.start_wall_us + t + player.clock_jumps_us;
}

/* A path from the environment, kept: the service may change its environment. */
static void path_setting(const char *name, char *out, size_t size)
{
    const char *v = getenv(name);
    if (v && strlen(v) < size)
        strcpy(out, v);
}

__attribute__((constructor)) static void sim_init(void)
{
    path_setting("BUTTONSIM_LOG", log_path, sizeof log_path);
    path_setting("BUTTONSIM_LIVE", live_path, sizeof live_path);
    path_setting("BUTTONSIM_SCRIPT_OUTPUT", script_output, sizeof script_output);
    const char *v = getenv("BUTTONSIM_MODE");
    real_mode = v && strcmp(v, "real") == 0;
    v = getenv("BUTTONSIM_SCRIPTS");
    record_scripts = !real_mode || (v && strcmp(v, "record") == 0);
    scenario_player_start(&player);

    char err[256];
    v = getenv("BUTTONSIM_SCENARIO");
    if (v && scenario_load(v, &scn, err, sizeof err) < 0) {
        log_line("error %s", err);
        memset(&scn, 0, offsetof(struct scenario, events));
        scn.end_us = INT64_MAX;
    } else if (!v) {
        scn.end_us = INT64_MAX;
    }

    if (real_mode) {
        int64_t now_wall = real_wall_us(), now_mono = mono_us();
        const char *t0 = getenv("BUTTONSIM_T0_US");
        int64_t t0_wall = t0 ? strtoll(t0, NULL, 10) : now_wall;
        mono0_us = now_mono - (now_wall - t0_wall);
    }
    char start[40];
    scenario_format_wall(real_mode ? real_wall_us() : scn.start_wall_us, start, sizeof start);
    log_line("start mode=%s wall=%s", real_mode ? "real" : "virtual", start);
}

static int open_device(const char *path, int flags)
{
    if (scn.device_missing) {
        log_line("open path=%s flags=%d result=-1 errno=ENOENT", path, flags);
        errno = ENOENT;
        return -1;
    }
    int fd = (int)syscall(SYS_memfd_create, "buttons", 0);
    if (fd < 0) {
        int e = errno;
        log_line("open path=%s flags=%d result=-1 errno=%d", path, flags, e);
        errno = e;
        return -1;
    }
    device_fd = fd;
    log_line("open path=%s flags=%d result=%d", path, flags, fd);
    return fd;
}

static int sim_open(int dirfd, const char *path, int flags, mode_t mode, int large)
{
    if (strcmp(path, "/dev/buttons") == 0)
        return open_device(path, flags);
    int given = flags;
#ifdef O_LARGEFILE
    if (large)
        flags |= O_LARGEFILE;
#else
    (void)large;
#endif
    int fd = (int)syscall(SYS_openat, dirfd, path, flags, mode);
    /* Recorded, so that a descriptor the device had cannot pass unseen to another file. */
    log_line("other-open path=%s flags=%d result=%d", path, given, fd);
    return fd;
}

static mode_t mode_arg(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return sim_open(AT_FDCWD, path, flags, mode, 0);
}

/* glibc's large-file entry points; musl makes them names of the plain ones. */
#ifndef open64
int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return sim_open(AT_FDCWD, path, flags, mode, 1);
}
#endif

int __open_2(const char *path, int flags)
{
    return sim_open(AT_FDCWD, path, flags, 0, 0);
}

int __open64_2(const char *path, int flags)
{
    return sim_open(AT_FDCWD, path, flags, 0, 1);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return sim_open(dirfd, path, flags, mode, 0);
}

#ifndef openat64
int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return sim_open(dirfd, path, flags, mode, 1);
}
#endif

/* The C library's own function of that name, behind this one. */
#define next_symbol(name, fn) next_symbol_raw((name), (void *)(fn), sizeof *(fn))
static int next_symbol_raw(const char *name, void *fn, size_t size)
{
    void *sym = dlsym(RTLD_NEXT, name);
    memcpy(fn, &sym, size);
    return sym != NULL;
}

static int request_button(unsigned long request)
{
    switch (request) {
    case SIM_REQ_POWER:
        return SCN_POWER;
    case SIM_REQ_RESET:
        return SCN_RESET;
    case SIM_REQ_ONE_TOUCH:
        return SCN_ONE_TOUCH;
    default:
        return -1;
    }
}

/* The live panel's state of button b: 2 down; 3 once for each release,
 * also one that came and went between two queries; else 0. */
static int32_t live_state(int b)
{
    static unsigned char releases_answered[SCN_BUTTONS];
    unsigned char now[2 * SCN_BUTTONS] = {'0', '0', '0', 0, 0, 0};
    int fd = (int)syscall(SYS_openat, AT_FDCWD, live_path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        syscall(SYS_read, fd, now, sizeof now);
        syscall(SYS_close, fd);
    }
    if (now[b] == 'd')
        return 2;
    if (now[SCN_BUTTONS + b] != releases_answered[b]) {
        releases_answered[b] = now[SCN_BUTTONS + b];
        return 3;
    }
    return 0;
}

static int device_request(unsigned long request, void *arg)
{
    int b = request_button(request);
    if (b < 0) {
        log_line("ioctl fd=%d req=0x%lX result=-1 errno=ENOTTY", device_fd, request);
        errno = ENOTTY;
        return -1;
    }
    scenario_player_advance(&player, &scn, scenario_now());
    int32_t state;
    if (live_path[0]) {
        state = live_state(b);
    } else if (scenario_player_query(&player, &scn, b, &state) < 0) {
        log_line("ioctl fd=%d req=0x%lX button=%s result=-1 errno=EIO", device_fd, request,
                 scenario_button_name(b));
        errno = EIO;
        return -1;
    }
    struct sim_report report = {SIM_INFO_BASE + (uint32_t)b, state};
    memcpy(arg, &report, sizeof report);
    log_line("ioctl fd=%d req=0x%lX button=%s result=0 state=%d", device_fd, request,
             scenario_button_name(b), (int)state);
    return 0;
}

static int sim_ioctl(const char *real_name, int fd, unsigned long request, void *arg)
{
    if (fd >= 0 && fd == device_fd)
        return device_request(request, arg);
    int (*real)(int, unsigned long, ...);
    if (!next_symbol(real_name, &real))
        next_symbol("ioctl", &real);
    return real(fd, request, arg);
}

/* The request's type in the C library's own declaration of ioctl. */
#ifdef __GLIBC__
typedef unsigned long ioctl_request;
#else
typedef int ioctl_request;
#endif

int ioctl(int fd, ioctl_request request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    /* A request number is 32 bits (the kernel's is an unsigned int): an int
     * one must not be sign-extended on the way. */
    return sim_ioctl("ioctl", fd, (unsigned int)request, arg);
}

int __ioctl_time64(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return sim_ioctl("__ioctl_time64", fd, request, arg);
}

/* Every pass of the service starts with one reading of the clock. */
static int64_t pass_clock(void)
{
    pass_no++;
    int64_t wall = wall_now();
    log_line("time wall=%lld", (long long)wall);
    return wall;
}

static int64_t floor_div(int64_t a, int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

int gettimeofday(struct timeval *tv, void *tz)
{
    (void)tz;
    int64_t wall = pass_clock();
    int64_t sec = floor_div(wall, 1000000);
    if ((time_t)sec != sec) {
        errno = EOVERFLOW;
        return -1;
    }
    tv->tv_sec = (time_t)sec;
    tv->tv_usec = (suseconds_t)(wall - sec * 1000000);
    return 0;
}

/* glibc's 64-bit time entry point on 32-bit machines; musl's headers give
 * gettimeofday above that name itself (__gettimeofday_time64). */
int __gettimeofday64(struct timeval64 *tv, void *tz)
{
    (void)tz;
    int64_t wall = pass_clock();
    tv->tv_sec = floor_div(wall, 1000000);
    tv->tv_usec = wall - tv->tv_sec * 1000000;
    return 0;
}

int usleep(useconds_t us)
{
    log_line("sleep us=%lu", (unsigned long)us);
    if (real_mode) {
        struct timespec ts = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
        syscall(SYS_nanosleep, &ts, NULL);
    } else {
        vt_us += us;
    }
    check_end();
    return 0;
}

static void describe_fd(int fd, char *out, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size - 1);
    if (n < 0) {
        snprintf(out, size, "closed");
        return;
    }
    out[n] = '\0';
    for (char *c = out; *c; c++)
        if (*c == ' ')
            *c = '_';
}

/* What a script started now would inherit. */
static void describe_environment(char *out, size_t size)
{
    char cwd[256], fd0[128], fd1[128], fd2[128], fds[128] = "";
    if (!getcwd(cwd, sizeof cwd))
        snprintf(cwd, sizeof cwd, "?");
    mode_t mask = umask(0);
    umask(mask);
    describe_fd(0, fd0, sizeof fd0);
    describe_fd(1, fd1, sizeof fd1);
    describe_fd(2, fd2, sizeof fd2);
    size_t used = 0;
    for (int fd = 0; fd < 64 && used + 4 < sizeof fds; fd++)
        if (fcntl(fd, F_GETFD) >= 0)
            used += (size_t)snprintf(fds + used, sizeof fds - used, used ? ",%d" : "%d", fd);
    pid_t pid = (pid_t)syscall(SYS_getpid);
    const char *session = getsid(0) == pid ? "own" : "inherited";
    int tty = (int)syscall(SYS_openat, AT_FDCWD, "/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0)
        syscall(SYS_close, tty);
    snprintf(out, size, "cwd=%s umask=%04o stdin=%s stdout=%s stderr=%s device=%d fds=%s session=%s tty=%s",
             cwd, (unsigned)mask, fd0, fd1, fd2, device_fd, fds[0] ? fds : "none", session,
             tty >= 0 ? "yes" : "none");
}

extern char **environ;

/* The scripts are not the service's children to be preloaded into. */
static int run_without_preload(const char *command)
{
    int (*real_system)(const char *);
    next_symbol("system", &real_system);
    char **env = environ;
    int at = -1, count = 0;
    for (; env && env[count]; count++)
        if (strncmp(env[count], "LD_PRELOAD=", 11) == 0)
            at = count;
    char *saved = NULL;
    if (at >= 0) {
        saved = env[at];
        memmove(&env[at], &env[at + 1], sizeof(char *) * (size_t)(count - at));
    }
    /* Where a person can read it afterwards; the service's own descriptors
     * are put back once the script has ended. */
    int saved_out = -1, saved_err = -1;
    if (script_output[0]) {
        int out = (int)syscall(SYS_openat, AT_FDCWD, script_output, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (out >= 0) {
            saved_out = fcntl(1, F_DUPFD_CLOEXEC, 10);
            saved_err = fcntl(2, F_DUPFD_CLOEXEC, 10);
            dup2(out, 1);
            dup2(out, 2);
            syscall(SYS_close, out);
        }
    }
    int status = real_system(command);
    if (saved_out >= 0) {
        dup2(saved_out, 1);
        syscall(SYS_close, saved_out);
    }
    if (saved_err >= 0) {
        dup2(saved_err, 2);
        syscall(SYS_close, saved_err);
    }
    if (at >= 0) {
        memmove(&env[at + 1], &env[at], sizeof(char *) * (size_t)(count - at));
        env[at] = saved;
    }
    return status;
}

int system(const char *command)
{
    if (!command)
        return 1;
    char env[768];
    describe_environment(env, sizeof env);
    int64_t wall = wall_now();
    log_line("system wall=%lld cmd=%s env=%s", (long long)wall, command, env);
    if (!record_scripts) {
        int status = run_without_preload(command);
        log_line("done status=%d", status);
        check_end();
        return status;
    }
    if (!real_mode)
        vt_us += scenario_script_time(&scn, command);
    log_line("done status=0");
    check_end();
    return 0;
}

pid_t fork(void)
{
    if (scn.fork_fails) {
        log_line("fork result=-1 errno=EAGAIN");
        errno = EAGAIN;
        return -1;
    }
    pid_t (*real_fork)(void);
    next_symbol("fork", &real_fork);
    pid_t pid = real_fork();
    if (pid > 0)
        log_line("fork result=%ld", (long)pid);
    return pid;
}
