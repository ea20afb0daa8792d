// SPDX-License-Identifier: MIT
/*
 * /dev/buttons under concurrent load, for the debug board: for a fixed time,
 * in threads and in forked processes at once, it opens and closes the
 * device, asks it the three requests and others, with good and bad answer
 * addresses, reads, writes, polls, seeks and maps it; toggles the gpio-sim
 * lines of the buttons faster and slower than their debounce; unbinds and
 * binds gpio-keys; makes uinput devices with the three keys, presses them,
 * grabs them and destroys them with keys down; and tries to unload the
 * module while its files are open (refused), and, with the service
 * stopped, while they are opening and closing, then loads it again and
 * starts the service. Every 8 s, for 3 s, one device's keys pressed many to
 * a write and the queries without a pause run alone ("duels", one on each
 * CPU), so that the key callback and the queries meet as often as they
 * can. Every answer is checked against what buttons(4) documents. Then, with nothing down, nothing may read 2, and on a fresh
 * module a press and a release read 2, then 3 once to each open file,
 * then 0.
 *
 * Prints its seed first, and at the end its operations per second and a
 * count of each kind; exits 1 on any wrong answer.
 *
 * The time is fixed, the reloads (2 by default) within it; with -r 0 the
 * module stays loaded, and the fresh-module check is left out. With -u it
 * ends early at the kernel's first report ("BUG:" or "WARNING:" in
 * /dev/kmsg) that names the module's code (for KCSAN's, in a racing
 * access's own call chain), for a fault meant to be caught.
 *
 * usage: buttons_stress [-t SECONDS] [-s SEED] [-r RELOADS] [-u] [-m MODULE.ko] [-i INIT_SCRIPT]
 *        buttons_stress -c GPIO_SIM_PULL_FILE   (five edges as fast as they go, timed)
 */
#include "buttons_uapi.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define DEVICE "/dev/buttons"
#define MODULE_NAME "buttons"
#define GPIO_KEYS "/sys/bus/platform/drivers/gpio-keys"

static const unsigned long requests[3] = {BUTTONS_REQ_POWER, BUTTONS_REQ_RESET, BUTTONS_REQ_ONE_TOUCH};
static const char *const button_names[3] = {"power", "reset", "one-touch"};
static const int key_codes[3] = {KEY_POWER, KEY_RESTART, KEY_PROG1};

struct answer {
    uint32_t info;
    int32_t state;
};

enum kind {
    K_OPEN, K_OPEN_UNLOADED, K_QUERY, K_BAD_REQUEST, K_BAD_ADDRESS, K_UNALIGNED, K_FILE_OP, K_FORK,
    K_GPIO, K_REBIND, K_UINPUT, K_KEY, K_GRAB, K_RMMOD_REFUSED, K_RMMOD_RACE, K_RELOAD, K_COUNT
};
static const char *const kind_names[K_COUNT] = {
    "open", "open_unloaded", "query", "bad_request", "bad_address", "unaligned", "file_op", "fork",
    "gpio", "rebind", "uinput", "key", "grab", "rmmod_refused", "rmmod_race", "reload",
};

static atomic_ulong counts[K_COUNT];
static atomic_int stopping;
static atomic_int failures;
/* Odd while the module may be out (the service stopped, rmmod and insmod). */
static atomic_uint generation;
/* HOLDERS while rmmod races the openers: the threads that keep a file open
 * long, and the pressing and asking without a pause, wait; ALL while the
 * service stops and starts, and when rmmod must succeed: no thread opens. */
enum { RUNNING, HOLDERS, ALL };
static atomic_int paused;
static atomic_int files_open;
/* While set, only the pressing and the asking without a pause run: one on
 * each CPU, the callback and the queries meet as often as they can. */
static atomic_int duel;
static pthread_mutex_t out_lock = PTHREAD_MUTEX_INITIALIZER;

static const char *module_path = "/lib/modules/stress/buttons.ko";
static const char *init_script = "/etc/init.d/button_daemon";
/* The buttons' gpio-sim lines, as module/buttons.dtsi has them. */
static const int gpio_lines[3] = {4, 5, 6};
static char gpio_pull[3][128];
static char gpio_keys_devices[4][256];
static int n_gpio_keys;
static long page;
/* In a forked child: the other threads' locks may be held forever there. */
static int in_child;

#define MAX_FAILURES_SHOWN 20

static void say(const char *fmt, ...)
{
    va_list ap;
    pthread_mutex_lock(&out_lock);
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
    pthread_mutex_unlock(&out_lock);
}

static void fail(const char *fmt, ...)
{
    int n = atomic_fetch_add(&failures, 1);
    if (n >= MAX_FAILURES_SHOWN)
        return;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (in_child)
        dprintf(1, "stress: FAILED: %s\n", text);
    else
        say("stress: FAILED: %s\n", text);
}

static void count(enum kind k)
{
    atomic_fetch_add_explicit(&counts[k], 1, memory_order_relaxed);
}

static uint64_t next_random(uint64_t *s)
{
    /* splitmix64: each thread's stream is its seed and its number. */
    uint64_t z = (*s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

static unsigned below(uint64_t *s, unsigned n)
{
    return (unsigned)(next_random(s) % n);
}

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void sleep_us(unsigned us)
{
    struct timespec ts = {us / 1000000, (long)(us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR)
        ;
}

static int write_file(const char *path, const char *text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = write(fd, text, strlen(text));
    int e = errno;
    close(fd);
    errno = e;
    return n == (ssize_t)strlen(text) ? 0 : -1;
}

/* The service's init script: 0 when it did what it was asked. */
static int service(const char *what)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl(init_script, init_script, what, (char *)NULL);
        _exit(127);
    }
    int status;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static int rmmod(void)
{
    return (int)syscall(SYS_delete_module, MODULE_NAME, O_NONBLOCK);
}

static int insmod(void)
{
    int fd = open(module_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = (int)syscall(SYS_finit_module, fd, "", 0);
    int e = errno;
    close(fd);
    errno = e;
    return rc;
}

/*
 * Opens the device, or returns -1 where it may be missing: while the module
 * is out, or paused for rmmod. Any other failure is one.
 */
static int open_device(int holder)
{
    while (atomic_load(&paused) >= (holder ? HOLDERS : ALL) && !atomic_load(&stopping))
        sleep_us(1000);
    unsigned before = atomic_load(&generation);
    int fd = open(DEVICE, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        atomic_fetch_add(&files_open, 1);
        count(K_OPEN);
        return fd;
    }
    int e = errno;
    unsigned after = atomic_load(&generation);
    if ((e == ENOENT || e == ENODEV || e == ENXIO) && ((before & 1) || after != before)) {
        count(K_OPEN_UNLOADED);
        sleep_us(500);
        return -1;
    }
    fail("open %s: %s", DEVICE, strerror(e));
    sleep_us(100000);
    return -1;
}

/* The other threads wait out a duel, and the init script's runs. */
static void step_aside(void)
{
    while ((atomic_load(&duel) || atomic_load(&paused) == ALL) && !atomic_load(&stopping))
        sleep_us(10000);
}

static void close_device(int fd)
{
    atomic_fetch_sub(&files_open, 1);
    if (close(fd) < 0)
        fail("close %s: %s", DEVICE, strerror(errno));
}

/* One answer as buttons(4) has it; info, the presses since load, never goes down for a file. */
static void check_answer(int b, const struct answer *a, uint32_t *last_info, const char *who)
{
    if (a->state != 0 && a->state != 2 && a->state != 3)
        fail("%s: %s read state %d", who, button_names[b], a->state);
    if (a->state == 2 && a->info == 0)
        fail("%s: %s reads 2 after 0 presses", who, button_names[b]);
    if (a->info < last_info[b])
        fail("%s: %s presses went back from %u to %u", who, button_names[b], last_info[b], a->info);
    last_info[b] = a->info;
}

static int query(int fd, int b, struct answer *a)
{
    a->info = 0xdeadbeef;
    a->state = 0x5a5a5a5a;
    return ioctl(fd, requests[b], a);
}

/* One of the three requests, at random, and its answer checked. */
static void ask(int fd, uint64_t *rng, uint32_t *last_info, const char *who)
{
    int b = (int)below(rng, 3);
    struct answer a;
    if (query(fd, b, &a) < 0)
        fail("%s: %s request: %s", who, button_names[b], strerror(errno));
    else
        check_answer(b, &a, last_info, who);
    count(K_QUERY);
}

static void *opener(void *arg)
{
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    while (!atomic_load(&stopping)) {
        step_aside();
        int fd = open_device(0);
        if (fd < 0)
            continue;
        uint32_t last[3] = {0, 0, 0};
        unsigned n = below(&rng, 8);
        for (unsigned i = 0; i < n; i++)
            ask(fd, &rng, last, "opener");
        close_device(fd);
    }
    return NULL;
}

/* Request numbers that the VFS answers itself, before the driver: FIBMAP and
 * FIGETBSZ (type 0), FS_IOC_GETFSUUID and the like (0x15), the 'T' file
 * requests (FIONBIO, FIOCLEX, ...), 'X' (FIFREEZE, FITHAW), 'f'
 * (FS_IOC_GETFLAGS, FIEMAP) and 0x94 (FICLONE, FIDEDUPERANGE). */
static int answered_by_vfs(unsigned type)
{
    return type == 0x00 || type == 0x15 || type == 'T' || type == 'X' || type == 'f' || type == 0x94;
}

static unsigned long other_request(uint64_t *rng)
{
    for (;;) {
        unsigned dir = below(rng, 4), size = below(rng, 1u << _IOC_SIZEBITS), type, nr;
        if (below(rng, 4) == 0) {
            type = 'k'; /* the driver's own numbers, with another direction or size */
            nr = 3 + below(rng, 3);
        } else {
            type = below(rng, 256);
            nr = below(rng, 256);
        }
        unsigned long cmd = (unsigned long)_IOC(dir, type, nr, size);
        if (cmd != requests[0] && cmd != requests[1] && cmd != requests[2] && !answered_by_vfs(type))
            return cmd;
    }
}

struct bad_memory {
    char *base;
    char *unmapped;
    char *read_only;
    char *straddle; /* the last 4 bytes of a page before an unmapped one */
};

static int map_bad_memory(struct bad_memory *m)
{
    char *base = mmap(NULL, (size_t)page * 4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return -1;
    munmap(base + page, (size_t)page);
    mprotect(base + 2 * page, (size_t)page, PROT_READ);
    m->base = base;
    m->unmapped = base + page;
    m->read_only = base + 2 * page;
    m->straddle = base + page - 4;
    return 0;
}

static void file_ops(int fd)
{
    char buf[16];
    errno = 0;
    if (read(fd, buf, sizeof buf) != -1 || errno != EINVAL)
        fail("read: %s, not EINVAL", strerror(errno));
    errno = 0;
    if (write(fd, buf, sizeof buf) != -1 || errno != EINVAL)
        fail("write: %s, not EINVAL", strerror(errno));
    errno = 0;
    if (lseek(fd, 0, SEEK_SET) != -1 || errno != ESPIPE)
        fail("lseek: %s, not ESPIPE", strerror(errno));
    errno = 0;
    void *p = mmap(NULL, (size_t)page, PROT_READ, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED || errno != ENODEV) {
        fail("mmap: %s, not ENODEV", strerror(errno));
        if (p != MAP_FAILED)
            munmap(p, (size_t)page);
    }
    struct pollfd pfd = {fd, POLLIN | POLLOUT | POLLPRI, 0};
    int n = poll(&pfd, 1, 0);
    if (n != 1 || pfd.revents != (POLLIN | POLLOUT))
        fail("poll: %d with revents 0x%x, not at once readable and writable", n, (unsigned)pfd.revents);
    count(K_FILE_OP);
}

/* A child asks through the file it inherited and through one of its own, which it leaves open for exit to close. */
static void child(int fd, uint64_t rng)
{
    in_child = 1;
    int before = atomic_load(&failures);
    uint32_t last[3] = {0, 0, 0};
    struct answer a;
    int b = (int)below(&rng, 3);
    if (query(fd, b, &a) < 0)
        fail("child: %s request on the inherited file: %s", button_names[b], strerror(errno));
    else
        check_answer(b, &a, last, "child");
    if (below(&rng, 2)) {
        int own = open(DEVICE, O_RDWR);
        if (own >= 0 && query(own, b, &a) < 0)
            fail("child: %s request: %s", button_names[b], strerror(errno));
    }
    _exit(atomic_load(&failures) != before);
}

static void *abuser(void *arg)
{
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    struct bad_memory m;
    if (map_bad_memory(&m) < 0) {
        fail("mmap for the bad addresses: %s", strerror(errno));
        return NULL;
    }
    char *bad[4] = {NULL, m.unmapped, m.read_only, m.straddle};
    while (!atomic_load(&stopping)) {
        step_aside();
        int fd = open_device(1);
        if (fd < 0)
            continue;
        uint32_t last[3] = {0, 0, 0};
        for (unsigned i = below(&rng, 16); i > 0; i--) {
            int b = (int)below(&rng, 3);
            switch (below(&rng, 5)) {
            case 0: {
                unsigned long cmd = other_request(&rng);
                errno = 0;
                if (ioctl(fd, cmd, m.base) != -1 || errno != ENOTTY)
                    fail("request 0x%08lx: %s, not ENOTTY", cmd, strerror(errno));
                count(K_BAD_REQUEST);
                break;
            }
            case 1: {
                char *p = bad[below(&rng, 4)];
                errno = 0;
                if (ioctl(fd, requests[b], p) != -1 || errno != EFAULT)
                    fail("%s request to %p: %s, not EFAULT", button_names[b], (void *)p, strerror(errno));
                count(K_BAD_ADDRESS);
                break;
            }
            case 2: {
                char *p = m.base + 1 + below(&rng, 7);
                memset(p, 0x5a, 8);
                struct answer a;
                if (ioctl(fd, requests[b], p) < 0) {
                    fail("%s request to an unaligned address: %s", button_names[b], strerror(errno));
                } else {
                    memcpy(&a, p, sizeof a);
                    check_answer(b, &a, last, "unaligned");
                }
                count(K_UNALIGNED);
                break;
            }
            case 3:
                file_ops(fd);
                break;
            default: {
                pid_t pid = fork();
                if (pid == 0)
                    child(fd, next_random(&rng));
                int status;
                if (pid < 0)
                    fail("fork: %s", strerror(errno));
                else if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    fail("a child that asked the device ended with status 0x%x", (unsigned)status);
                count(K_FORK);
                break;
            }
            }
        }
        close_device(fd);
    }
    munmap(m.base, (size_t)page);
    munmap(m.read_only, (size_t)page * 2);
    return NULL;
}

static void *gpio_toggler(void *arg)
{
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    while (!atomic_load(&stopping)) {
        step_aside();
        int l = (int)below(&rng, 3);
        if (write_file(gpio_pull[l], below(&rng, 2) ? "pull-down" : "pull-up") < 0)
            fail("%s: %s", gpio_pull[l], strerror(errno));
        count(K_GPIO);
        /* Half the edges come faster than the 20 ms debounce, half slower. */
        sleep_us(below(&rng, 2) ? below(&rng, 5000) : 20000 + below(&rng, 40000));
    }
    return NULL;
}

static int bind_gpio_keys(const char *device, const char *how)
{
    char path[64];
    snprintf(path, sizeof path, GPIO_KEYS "/%s", how);
    return write_file(path, device);
}

static void *rebinder(void *arg)
{
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    while (!atomic_load(&stopping) && n_gpio_keys > 0) {
        sleep_us(500000 + below(&rng, 1500000));
        step_aside();
        const char *d = gpio_keys_devices[below(&rng, (unsigned)n_gpio_keys)];
        if (bind_gpio_keys(d, "unbind") < 0)
            fail("unbind %s: %s", d, strerror(errno));
        sleep_us(below(&rng, 300000));
        if (bind_gpio_keys(d, "bind") < 0)
            fail("bind %s: %s", d, strerror(errno));
        count(K_REBIND);
    }
    return NULL;
}

static int send_event(int fd, int type, int code, int value)
{
    struct input_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = (unsigned short)type;
    ev.code = (unsigned short)code;
    ev.value = value;
    return write(fd, &ev, sizeof ev) == (ssize_t)sizeof ev ? 0 : -1;
}

static int press(int fd, int key, int down)
{
    return send_event(fd, EV_KEY, key, down) < 0 || send_event(fd, EV_SYN, SYN_REPORT, 0) < 0 ? -1 : 0;
}

static int uinput_create(void)
{
    int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct uinput_setup setup;
    memset(&setup, 0, sizeof setup);
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1;
    setup.id.product = 0x1;
    snprintf(setup.name, sizeof setup.name, "stress buttons");
    int ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0;
    for (int b = 0; b < 3 && ok; b++)
        ok = ioctl(fd, UI_SET_KEYBIT, key_codes[b]) == 0;
    if (!ok || ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ioctl(fd, UI_DEV_CREATE) < 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    count(K_UINPUT);
    return fd;
}

/* The evdev file of a uinput device, for EVIOCGRAB; -1 where it is not there (yet). */
static int open_evdev(int ufd)
{
    char name[64], dir[160];
    if (ioctl(ufd, UI_GET_SYSNAME(sizeof name), name) < 0)
        return -1;
    snprintf(dir, sizeof dir, "/sys/devices/virtual/input/%s", name);
    DIR *d = opendir(dir);
    if (!d)
        return -1;
    int fd = -1;
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        if (strncmp(e->d_name, "event", 5) == 0) {
            char path[300];
            snprintf(path, sizeof path, "/dev/input/%s", e->d_name);
            fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            break;
        }
    }
    closedir(d);
    return fd;
}

static void *uinput_user(void *arg)
{
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    while (!atomic_load(&stopping)) {
        step_aside();
        int fd = uinput_create();
        if (fd < 0) {
            fail("uinput device: %s", strerror(errno));
            sleep_us(100000);
            continue;
        }
        int grab = -1;
        if (below(&rng, 4) == 0 && (grab = open_evdev(fd)) >= 0) {
            if (ioctl(grab, EVIOCGRAB, 1) < 0)
                fail("EVIOCGRAB: %s", strerror(errno));
            count(K_GRAB);
        }
        for (unsigned i = below(&rng, 24); i > 0 && !atomic_load(&stopping); i--) {
            if (press(fd, key_codes[below(&rng, 3)], (int)below(&rng, 2)) < 0)
                fail("uinput key: %s", strerror(errno));
            count(K_KEY);
            if (grab >= 0 && below(&rng, 6) == 0) {
                /* Let go of the grab while keys are down: .start takes their state again. */
                if (ioctl(grab, EVIOCGRAB, 0) < 0)
                    fail("EVIOCGRAB 0: %s", strerror(errno));
                close(grab);
                grab = -1;
            }
            if (below(&rng, 2))
                sleep_us(below(&rng, 3000));
        }
        if (grab >= 0)
            close(grab);
        /* Destroyed as it is, keys down or not. */
        if (ioctl(fd, UI_DEV_DESTROY) < 0)
            fail("UI_DEV_DESTROY: %s", strerror(errno));
        close(fd);
    }
    return NULL;
}

/*
 * The event callback and the queries at once, as fast as they go: one
 * device's keys pressed and let go without a pause while another thread asks
 * without a pause, so that a race between the two is met within seconds.
 */
static void *presser(void *arg)
{
    enum { CYCLES = 16 };
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    while (!atomic_load(&stopping)) {
        int fd = uinput_create();
        if (fd < 0) {
            fail("uinput device: %s", strerror(errno));
            sleep_us(100000);
            continue;
        }
        for (unsigned i = 0; i < 200 && !atomic_load(&stopping); i++) {
            while (atomic_load(&paused) != RUNNING && !atomic_load(&stopping))
                sleep_us(10000);
            /* Many presses and releases in one write: one system call, many callbacks. */
            struct input_event ev[CYCLES * 4];
            memset(ev, 0, sizeof ev);
            int key = key_codes[below(&rng, 3)];
            for (int c = 0; c < CYCLES * 4; c++) {
                ev[c].type = c % 2 ? EV_SYN : EV_KEY;
                ev[c].code = c % 2 ? SYN_REPORT : (unsigned short)key;
                ev[c].value = c % 2 ? 0 : (c % 4 == 0);
            }
            if (write(fd, ev, sizeof ev) != (ssize_t)sizeof ev)
                fail("uinput keys: %s", strerror(errno));
            for (int c = 0; c < CYCLES * 2; c++)
                count(K_KEY);
        }
        ioctl(fd, UI_DEV_DESTROY);
        close(fd);
    }
    return NULL;
}

static void *asker(void *arg)
{
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    while (!atomic_load(&stopping)) {
        int fd = open_device(1);
        if (fd < 0)
            continue;
        uint32_t last[3] = {0, 0, 0};
        for (unsigned i = 0; i < 5000 && !atomic_load(&stopping) && atomic_load(&paused) == RUNNING; i++)
            ask(fd, &rng, last, "asker");
        close_device(fd);
    }
    return NULL;
}

/* rmmod while this thread holds a file open: always refused. */
static void *unloader(void *arg)
{
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    while (!atomic_load(&stopping)) {
        step_aside();
        sleep_us(200000 + below(&rng, 500000));
        int fd = open_device(1);
        if (fd < 0)
            continue;
        errno = 0;
        if (rmmod() == 0) {
            fail("rmmod succeeded with %s open", DEVICE);
        } else if (errno != EAGAIN && errno != EBUSY) {
            fail("rmmod with %s open: %s, not EAGAIN", DEVICE, strerror(errno));
        }
        count(K_RMMOD_REFUSED);
        close_device(fd);
    }
    return NULL;
}

static int wait_for_device(void)
{
    for (int i = 0; i < 200; i++) {
        if (access(DEVICE, F_OK) == 0)
            return 0;
        sleep_us(10000);
    }
    return -1;
}

/*
 * The service stopped; rmmod tried while the threads open and close the
 * device, until it gets in between; if it cannot within two seconds, the
 * threads are paused and it must succeed. Then the module is loaded again
 * and the service started.
 */
static void reload(uint64_t *rng, int n)
{
    double t0 = now_s();
    atomic_fetch_add(&generation, 1);
    /* The init script walks /proc with a fork per process: on a quiet board. */
    atomic_store(&paused, ALL);
    if (service("stop") != 0)
        fail("%s stop failed", init_script);
    atomic_store(&paused, HOLDERS);
    sleep_us(100000); /* the openers under way again */
    double t_stop = now_s();
    double until = now_s() + 2;
    int out = 0, tries = 0;
    while (!out && now_s() < until) {
        tries++;
        errno = 0;
        if (rmmod() == 0)
            out = 1;
        else if (errno != EAGAIN && errno != EBUSY)
            fail("rmmod: %s", strerror(errno));
        else
            count(K_RMMOD_RACE);
        sleep_us(below(rng, 2000));
    }
    const char *how = "between the openers' files";
    if (!out) {
        how = "with the openers paused";
        atomic_store(&paused, ALL);
        for (int i = 0; i < 500 && atomic_load(&files_open) > 0; i++)
            sleep_us(10000);
        if (rmmod() == 0)
            out = 1;
        else
            fail("rmmod with no file open (%d counted): %s", atomic_load(&files_open), strerror(errno));
    }
    double t_rmmod = now_s();
    if (out) {
        if (insmod() < 0)
            fail("insmod %s: %s", module_path, strerror(errno));
        else if (wait_for_device() < 0)
            fail("%s did not come back after insmod", DEVICE);
        count(K_RELOAD);
    }
    atomic_store(&paused, ALL);
    double t_insmod = now_s();
    atomic_fetch_add(&generation, 1);
    if (service("start") != 0)
        fail("%s start failed", init_script);
    else if (service("status") != 0)
        fail("the service is not running after reload %d", n);
    atomic_store(&paused, RUNNING);
    double t_end = now_s();
    say("stress: reload %d: rmmod %s after %d tries, loaded again; stop %.1f s, rmmod %.1f s, insmod %.1f s, "
        "start and status %.1f s\n", n, how, tries, t_stop - t0, t_rmmod - t_stop, t_insmod - t_rmmod, t_end - t_insmod);
}

static void find_devices(void)
{
    for (int l = 0; l < 3; l++) {
        char pattern[128];
        glob_t g;
        snprintf(pattern, sizeof pattern, "/sys/devices/platform/*gpio-sim*/gpiochip*/sim_gpio%d/pull", gpio_lines[l]);
        if (glob(pattern, 0, NULL, &g) != 0 || g.gl_pathc != 1) {
            fail("no gpio-sim line %d (%s)", gpio_lines[l], pattern);
            snprintf(gpio_pull[l], sizeof gpio_pull[l], "/nonexistent");
        } else {
            snprintf(gpio_pull[l], sizeof gpio_pull[l], "%s", g.gl_pathv[0]);
        }
        globfree(&g);
    }
    DIR *d = opendir(GPIO_KEYS);
    struct dirent *e;
    while (d && (e = readdir(d)) != NULL && n_gpio_keys < 4) {
        if (e->d_type == DT_LNK && strcmp(e->d_name, "module") != 0)
            snprintf(gpio_keys_devices[n_gpio_keys++], sizeof gpio_keys_devices[0], "%.255s", e->d_name);
    }
    if (d)
        closedir(d);
    if (n_gpio_keys == 0)
        fail("no device bound to gpio-keys in %s", GPIO_KEYS);
}

/* Everything let go: every line up, every gpio-keys device bound, past the debounce. */
static void let_go(void)
{
    for (int l = 0; l < 3; l++)
        write_file(gpio_pull[l], "pull-up");
    for (int i = 0; i < n_gpio_keys; i++) {
        char path[320];
        snprintf(path, sizeof path, GPIO_KEYS "/%.255s", gpio_keys_devices[i]);
        if (access(path, F_OK) != 0 && bind_gpio_keys(gpio_keys_devices[i], "bind") < 0)
            fail("bind %s: %s", gpio_keys_devices[i], strerror(errno));
    }
    sleep_us(300000);
}

/* With nothing down, nothing reads 2: each reads 0 or its last release once, then 0. */
static void check_nothing_down(void)
{
    int fd = open(DEVICE, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fail("open %s: %s", DEVICE, strerror(errno));
        return;
    }
    for (int b = 0; b < 3; b++) {
        struct answer a1, a2;
        if (query(fd, b, &a1) < 0 || query(fd, b, &a2) < 0)
            fail("%s request: %s", button_names[b], strerror(errno));
        else if ((a1.state != 0 && a1.state != 3) || a2.state != 0)
            fail("with nothing down, %s read %d then %d", button_names[b], a1.state, a2.state);
    }
    close(fd);
    say("stress: with nothing down: power, reset and one-touch read 0 or 3, then 0\n");
}

/* On a fresh module: a press then a release read 2, then 3 once to each open file, then 0. */
static void check_fresh(void)
{
    enum { FILES = 3 };
    atomic_fetch_add(&generation, 1);
    if (service("stop") != 0)
        fail("%s stop failed", init_script);
    if (rmmod() < 0)
        fail("rmmod with no file open: %s", strerror(errno));
    else if (insmod() < 0 || wait_for_device() < 0)
        fail("insmod %s: %s", module_path, strerror(errno));
    atomic_fetch_add(&generation, 1);
    int fds[FILES], u = uinput_create();
    for (int i = 0; i < FILES; i++)
        fds[i] = open(DEVICE, O_RDWR | O_CLOEXEC);
    if (u < 0 || fds[0] < 0 || fds[1] < 0 || fds[2] < 0) {
        fail("fresh module: uinput or open: %s", strerror(errno));
        return;
    }
    const int reset = 1;
    const int want[3] = {2, 3, 0};
    char seen[64] = "";
    for (int step = 0; step < 3; step++) {
        if (step < 2 && press(u, key_codes[reset], step == 0) < 0)
            fail("uinput key: %s", strerror(errno));
        for (int i = 0; i < FILES; i++) {
            struct answer a;
            if (query(fds[i], reset, &a) < 0) {
                fail("fresh module: reset request: %s", strerror(errno));
                continue;
            }
            if (a.state != want[step] || a.info != 1)
                fail("fresh module: file %d read state %d info %u, not %d info 1", i, a.state, a.info, want[step]);
            if (i == 0)
                snprintf(seen + strlen(seen), sizeof seen - strlen(seen), "%s%d", step ? ", " : "", a.state);
        }
    }
    ioctl(u, UI_DEV_DESTROY);
    close(u);
    for (int i = 0; i < FILES; i++)
        close(fds[i]);
    if (service("start") != 0)
        fail("%s start failed", init_script);
    say("stress: fresh module, reset pressed and let go: each of %d files read %s\n", FILES, seen);
}

/* Five edges on a gpio-sim line's pull file as fast as they go (down, up,
 * down, up, down), for the chatter check: how long they took, and the
 * longest gap between two, by the monotonic clock. */
static int chatter(const char *pull)
{
    static const char *const edges[5] = {"pull-down", "pull-up", "pull-down", "pull-up", "pull-down"};
    int fd = open(pull, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "buttons_stress: %s: %s\n", pull, strerror(errno));
        return 1;
    }
    double at[5];
    for (int i = 0; i < 5; i++) {
        if (write(fd, edges[i], strlen(edges[i])) < 0) {
            fprintf(stderr, "buttons_stress: %s: %s\n", pull, strerror(errno));
            close(fd);
            return 1;
        }
        at[i] = now_s();
    }
    close(fd);
    double gap = 0;
    for (int i = 1; i < 5; i++)
        if (at[i] - at[i - 1] > gap)
            gap = at[i] - at[i - 1];
    printf("5 edges in %.0f us, longest gap %.0f us\n", (at[4] - at[0]) * 1e6, gap * 1e6);
    return 0;
}

/* The duels' time, and the key changes and queries made in them. */
struct duel_tally {
    double from, time;
    unsigned long keys, queries;
};

/* Starts or ends a duel: the counts taken off at its start, added at its end. */
static void set_duel(struct duel_tally *d, int on)
{
    double now = now_s();
    unsigned long keys = atomic_load(&counts[K_KEY]), queries = atomic_load(&counts[K_QUERY]);
    if (on) {
        d->from = now;
        d->keys -= keys;
        d->queries -= queries;
    } else {
        d->time += now - d->from;
        d->keys += keys;
        d->queries += queries;
    }
    atomic_store(&duel, on);
}

/* Where an interrupt came in: the frames below it are the code it
 * interrupted, which may be the module's without being part of the race
 * (as machines/debug-board/kcsan.awk judges KCSAN's reports). */
static int interrupt_entry(const char *frame)
{
    static const char *const entries[] = {"gic_handle_irq+", "generic_handle_domain_irq+", "handle_irq_desc+",
                                          "el1h_64_irq+", "el1_interrupt+", "call_on_irq_stack+",
                                          "do_interrupt_handler+", "__irq_svc+", "__irq_usr+"};
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; i++)
        if (strstr(frame, entries[i]))
            return 1;
    return 0;
}

/* The first line of a report in the kernel's log ("BUG:", "WARNING:")
 * whose trace names the module's code, or NULL. For KCSAN's, only a racing
 * access's own call chain counts, up to where an interrupt came in. */
static const char *kernel_report(int kmsg)
{
    static char record[1024], report[256];
    static int lines_since = -1, kcsan, chain;
    for (;;) {
        ssize_t n = read(kmsg, record, sizeof record - 1);
        if (n < 0 && errno == EPIPE)
            continue; /* overwritten records: go on with the next */
        if (n <= 0)
            return NULL;
        record[n] = '\0';
        char *text = strchr(record, ';');
        text = text ? text + 1 : record;
        text[strcspn(text, "\n")] = '\0';
        if (strstr(text, "BUG:") || strstr(text, "WARNING:")) {
            snprintf(report, sizeof report, "%.255s", text);
            lines_since = 0;
            kcsan = strstr(text, "BUG: KCSAN:") != NULL;
            chain = 0;
            continue;
        }
        if (lines_since < 0)
            continue;
        int mine = strstr(text, "[" MODULE_NAME "]") != NULL;
        if (kcsan) {
            if ((strncmp(text, "read", 4) == 0 || strncmp(text, "write", 5) == 0) && strstr(text, " by "))
                chain = 1;
            else if (text[strspn(text, " ")] == '\0' || interrupt_entry(text))
                chain = 0;
            else if (chain && mine)
                return report;
        } else if (mine) {
            return report;
        }
        if (++lines_since > 100)
            lines_since = -1;
    }
}

int main(int argc, char **argv)
{
    unsigned seconds = 60;
    uint64_t seed = 0;
    int seeded = 0, opt;
    int reloads_wanted = 2, until_report = 0;
    while ((opt = getopt(argc, argv, "t:s:r:uc:m:i:")) != -1) {
        switch (opt) {
        case 'u': until_report = 1; break;
        case 'c': return chatter(optarg);
        case 't': seconds = (unsigned)strtoul(optarg, NULL, 10); break;
        case 'r': reloads_wanted = atoi(optarg); break;
        case 's': seed = strtoull(optarg, NULL, 10); seeded = 1; break;
        case 'm': module_path = optarg; break;
        case 'i': init_script = optarg; break;
        default:
            fprintf(stderr, "usage: buttons_stress [-t SECONDS] [-s SEED] [-r RELOADS] [-u] [-m MODULE.ko] "
                            "[-i INIT_SCRIPT] | -c PULL_FILE\n");
            return 2;
        }
    }
    if (!seeded) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        seed = ((uint64_t)ts.tv_nsec ^ ((uint64_t)getpid() << 32)) % 1000000000;
    }
    page = sysconf(_SC_PAGESIZE);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    say("stress: seed %llu, %u s, %ld CPUs (replay: buttons_stress -s %llu -t %u)\n", (unsigned long long)seed,
        seconds, cpus, (unsigned long long)seed, seconds);
    find_devices();

    double t = now_s();
    if (service("status") != 0)
        fail("the service is not running as the stress starts");
    say("stress: the init script's status takes %.1f s on the quiet board\n", now_s() - t);
    int kmsg = -1;
    if (until_report) {
        kmsg = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (kmsg < 0 || lseek(kmsg, 0, SEEK_END) < 0)
            fail("/dev/kmsg: %s", strerror(errno));
    }

    void *(*const workers[])(void *) = {opener, opener, opener, abuser, gpio_toggler, rebinder,
                                        uinput_user, uinput_user, unloader, presser, asker};
    enum { WORKERS = sizeof workers / sizeof workers[0] };
    pthread_t threads[WORKERS];
    uint64_t main_rng = seed * 1000 + 999;
    double start = now_s();
    for (int i = 0; i < WORKERS; i++) {
        uint64_t s = seed * 1000 + (uint64_t)i;
        if (pthread_create(&threads[i], NULL, workers[i], (void *)(uintptr_t)next_random(&s)) != 0) {
            fail("pthread_create: %s", strerror(errno));
            return 1;
        }
    }
    /* All at once for 5 s, then a duel for 3 s, over and over; the reloads
     * spread over the time, which is on the clock: a slow reload shortens
     * what follows. */
    int reloads = 0;
    double end = start + seconds;
    struct duel_tally duels = {0, 0, 0, 0};
    const char *reported = NULL;
    while (now_s() < end && !reported) {
        double now = now_s();
        int in_duel = (long)((now - start) * 10) % 80 >= 50;
        if (in_duel != atomic_load(&duel))
            set_duel(&duels, in_duel);
        if (!in_duel && reloads < reloads_wanted && now >= start + seconds * (reloads + 1) / (reloads_wanted + 1)) {
            reloads++;
            reload(&main_rng, reloads);
        }
        if (kmsg >= 0)
            reported = kernel_report(kmsg);
        sleep_us(100000);
    }
    if (atomic_load(&duel))
        set_duel(&duels, 0);
    if (reported)
        say("stress: the kernel reported after %.1f s: %s\n", now_s() - start, reported);
    if (duels.time > 0)
        say("stress: duels, %.1f s in all: %.0f key changes and %.0f queries per second\n", duels.time,
            (double)duels.keys / duels.time, (double)duels.queries / duels.time);
    double took = now_s() - start;
    atomic_store(&stopping, 1);
    for (int i = 0; i < WORKERS; i++)
        pthread_join(threads[i], NULL);
    if (service("status") != 0)
        fail("the service is not running at the end of the stress");

    unsigned long total = 0;
    char line[1024] = "";
    for (int k = 0; k < K_COUNT; k++) {
        unsigned long n = atomic_load(&counts[k]);
        total += n;
        snprintf(line + strlen(line), sizeof line - strlen(line), " %s=%lu", kind_names[k], n);
    }
    say("stress: %lu operations in %.1f s, %.0f per second\n", total, took, (double)total / took);
    say("stress: counts:%s\n", line);
    /* Every kind ran, but those that need reloads, and an open that met the module out, which may not come. */
    for (int k = 0; k < K_COUNT && !reported; k++) {
        int optional = k == K_OPEN_UNLOADED || (reloads_wanted == 0 && (k == K_RMMOD_RACE || k == K_RELOAD));
        if (atomic_load(&counts[k]) == 0 && !optional)
            fail("no %s operation in the run", kind_names[k]);
    }

    let_go();
    check_nothing_down();
    if (reloads_wanted > 0)
        check_fresh();
    int n = atomic_load(&failures);
    if (n) {
        say("stress: FAILED: %d wrong answers or failed operations (seed %llu)\n", n, (unsigned long long)seed);
        return 1;
    }
    say("stress: ok: every answer as documented (seed %llu)\n", (unsigned long long)seed);
    return 0;
}
