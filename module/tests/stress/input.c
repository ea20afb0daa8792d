// SPDX-License-Identifier: MIT
#include "stress.h"

void *gpio_toggler(void *arg)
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

int bind_gpio_keys(const char *device, const char *how)
{
    char path[64];
    snprintf(path, sizeof path, GPIO_KEYS "/%s", how);
    return write_file(path, device);
}

void *rebinder(void *arg)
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

int send_event(int fd, int type, int code, int value)
{
    struct input_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = (unsigned short)type;
    ev.code = (unsigned short)code;
    ev.value = value;
    return write(fd, &ev, sizeof ev) == (ssize_t)sizeof ev ? 0 : -1;
}

int press(int fd, int key, int down)
{
    return send_event(fd, EV_KEY, key, down) < 0 || send_event(fd, EV_SYN, SYN_REPORT, 0) < 0 ? -1 : 0;
}

int uinput_create(void)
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
int open_evdev(int ufd)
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

void *uinput_user(void *arg)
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
void *presser(void *arg)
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
/* Five edges on a gpio-sim line's pull file as fast as they go (down, up,
 * down, up, down), for the chatter check: how long they took, and the
 * longest gap between two, by the monotonic clock. */
int chatter(const char *pull)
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
