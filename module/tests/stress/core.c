// SPDX-License-Identifier: MIT
#include "stress.h"

// Holds the state that the stress program's threads share and the helpers they call to query the
// device, check an answer, print and count. The threads poll stopping, paused and duel to know
// when to end or stand back, and report through fail and count, whose totals main reads at the
// end. One index, 0 to 2, picks the same button in requests, button_names and key_codes, so their
// order must stay in step.
const unsigned long requests[3] = {BUTTONS_REQ_POWER, BUTTONS_REQ_RESET, BUTTONS_REQ_ONE_TOUCH};
const char *const button_names[3] = {"power", "reset", "one-touch"};
const int key_codes[3] = {KEY_POWER, KEY_RESTART, KEY_PROG1};
const char *const kind_names[K_COUNT] = {
    "open", "open_unloaded", "query", "bad_request", "bad_address", "unaligned", "file_op", "fork",
    "gpio", "rebind", "uinput", "key", "grab", "rmmod_refused", "rmmod_race", "reload",
};
atomic_ulong counts[K_COUNT];
atomic_int stopping;
atomic_int failures;
// Odd from before the module may go out until it is back: a reload takes it from 0 to 1 to 2.
atomic_uint generation;
atomic_int paused;
atomic_int files_open;
atomic_int duel;
pthread_mutex_t out_lock = PTHREAD_MUTEX_INITIALIZER;
const char *module_path = "/lib/modules/stress/buttons.ko";
const char *init_script = "/etc/init.d/button_daemon";
const int gpio_lines[3] = {4, 5, 6};
char gpio_pull[3][128];
char gpio_keys_devices[4][256];
int n_gpio_keys;
long page;
int in_child;

void say(const char *fmt, ...)
{
    va_list ap;
    pthread_mutex_lock(&out_lock);
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
    pthread_mutex_unlock(&out_lock);
}

void fail(const char *fmt, ...)
{
    // Failures past the display limit are still counted, so the exit status stays right.
    int n = atomic_fetch_add(&failures, 1);
    if (n >= MAX_FAILURES_SHOWN)
        return;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // fork may copy out_lock while another thread holds it, and nobody in the child would unlock
    // it, so say could hang there.
    if (in_child)
        dprintf(1, "stress: FAILED: %s\n", text);
    else
        say("stress: FAILED: %s\n", text);
}

void count(enum kind k)
{
    atomic_fetch_add_explicit(&counts[k], 1, memory_order_relaxed);
}

uint64_t next_random(uint64_t *s)
{
    /* splitmix64: each thread's stream is its seed and its number. */
    uint64_t z = (*s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Gives 0 to n - 1; n must not be 0.
unsigned below(uint64_t *s, unsigned n)
{
    return (unsigned)(next_random(s) % n);
}

double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

void sleep_us(unsigned us)
{
    struct timespec ts = {us / 1000000, (long)(us % 1000000) * 1000};
    // nanosleep puts the time left back into ts, so a signal does not shorten the sleep.
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR)
        ;
}

int write_file(const char *path, const char *text)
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
/* One answer as buttons(4) has it; info, the presses since load, never goes down for a file. */
void check_answer(int b, const struct answer *a, uint32_t *last_info, const char *who)
{
    if (a->state != 0 && a->state != 2 && a->state != 3)
        fail("%s: %s read state %d", who, button_names[b], a->state);
    if (a->state == 2 && a->info == 0)
        fail("%s: %s reads 2 after 0 presses", who, button_names[b]);
    if (a->info < last_info[b])
        fail("%s: %s presses went back from %u to %u", who, button_names[b], last_info[b], a->info);
    last_info[b] = a->info;
}

int query(int fd, int b, struct answer *a)
{
    // Filled with odd values first: a request that succeeds without writing an answer then fails
    // the state check.
    a->info = 0xdeadbeef;
    a->state = 0x5a5a5a5a;
    return ioctl(fd, requests[b], a);
}

/* One of the three requests, at random, and its answer checked. */
void ask(int fd, uint64_t *rng, uint32_t *last_info, const char *who)
{
    int b = (int)below(rng, 3);
    struct answer a;
    if (query(fd, b, &a) < 0)
        fail("%s: %s request: %s", who, button_names[b], strerror(errno));
    else
        check_answer(b, &a, last_info, who);
    count(K_QUERY);
}
