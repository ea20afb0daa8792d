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
/* What the stress program's files share (module/tests/stress/): the device,
 * the kinds of operation counted, the state all threads see, and each
 * concern's entry points: core.c (output, counting, randomness, time, the
 * answers' checks), device.c (the device's files, right and wrong), input.c
 * (gpio-sim, gpio-keys, uinput), module.c (the service, unloading and
 * loading, the final checks), main.c (the duels, the kernel's reports, the
 * run). */
#ifndef BUTTONS_STRESS_H
#define BUTTONS_STRESS_H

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

extern const unsigned long requests[3];
extern const char *const button_names[3];
extern const int key_codes[3];

struct answer {
    uint32_t info;
    int32_t state;
};

enum kind {
    K_OPEN, K_OPEN_UNLOADED, K_QUERY, K_BAD_REQUEST, K_BAD_ADDRESS, K_UNALIGNED, K_FILE_OP, K_FORK,
    K_GPIO, K_REBIND, K_UINPUT, K_KEY, K_GRAB, K_RMMOD_REFUSED, K_RMMOD_RACE, K_RELOAD, K_COUNT
};
extern const char *const kind_names[K_COUNT];

extern atomic_ulong counts[K_COUNT];
extern atomic_int stopping;
extern atomic_int failures;
/* Odd while the module may be out (the service stopped, rmmod and insmod). */
extern atomic_uint generation;
/* HOLDERS while rmmod races the openers: the threads that keep a file open
 * long, and the pressing and asking without a pause, wait; ALL while the
 * service stops and starts, and when rmmod must succeed: no thread opens. */
enum { RUNNING, HOLDERS, ALL };
extern atomic_int paused;
extern atomic_int files_open;
/* While set, only the pressing and the asking without a pause run: one on
 * each CPU, the callback and the queries meet as often as they can. */
extern atomic_int duel;
extern pthread_mutex_t out_lock;

extern const char *module_path;
extern const char *init_script;
/* The buttons' gpio-sim lines, as module/buttons.dtsi has them. */
extern const int gpio_lines[3];
extern char gpio_pull[3][128];
extern char gpio_keys_devices[4][256];
extern int n_gpio_keys;
extern long page;
/* In a forked child: the other threads' locks may be held forever there. */
extern int in_child;

#define MAX_FAILURES_SHOWN 20

void say(const char *fmt, ...);
void fail(const char *fmt, ...);
void count(enum kind k);
uint64_t next_random(uint64_t *s);
unsigned below(uint64_t *s, unsigned n);
double now_s(void);
void sleep_us(unsigned us);
int write_file(const char *path, const char *text);
void check_answer(int b, const struct answer *a, uint32_t *last_info, const char *who);
int query(int fd, int b, struct answer *a);
void ask(int fd, uint64_t *rng, uint32_t *last_info, const char *who);
int open_device(int holder);
void step_aside(void);
void close_device(int fd);
void *opener(void *arg);
int answered_by_vfs(unsigned type);
unsigned long other_request(uint64_t *rng);
void file_ops(int fd);
void child(int fd, uint64_t rng);
void *abuser(void *arg);
void *asker(void *arg);
void *gpio_toggler(void *arg);
int bind_gpio_keys(const char *device, const char *how);
void *rebinder(void *arg);
int send_event(int fd, int type, int code, int value);
int press(int fd, int key, int down);
int uinput_create(void);
int open_evdev(int ufd);
void *uinput_user(void *arg);
void *presser(void *arg);
int chatter(const char *pull);
int service(const char *what);
int rmmod(void);
int insmod(void);
void *unloader(void *arg);
int wait_for_device(void);
void reload(uint64_t *rng, int n);
void find_devices(void);
void let_go(void);
void check_nothing_down(void);
void check_fresh(void);
int interrupt_entry(const char *frame);
const char *kernel_report(int kmsg);

#endif
