// SPDX-License-Identifier: MIT
#include "stress.h"

/* The service's init script: 0 when it did what it was asked. */
int service(const char *what)
{
    // The script runs in a child and its exit status is the result; a failed fork, a failed wait
    // or a death by signal gives -1. Callers need only compare with 0.
    pid_t pid = fork();
    if (pid == 0) {
        // The script's output is thrown away; if /dev/null does not open, it runs all the same and
        // its output shows.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl(init_script, init_script, what, (char *)NULL);
        // Reached only when execl fails. 127 is what a shell gives for a command it cannot find,
        // and being nonzero it counts as a failure with the callers.
        _exit(127);
    }
    int status;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With O_NONBLOCK the kernel refuses a module in use at once instead of waiting; the result is 0,
// or -1 with the reason in errno, which callers sort into refusal and real failure.
int rmmod(void)
{
    return (int)syscall(SYS_delete_module, MODULE_NAME, O_NONBLOCK);
}

int insmod(void)
{
    int fd = open(module_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = (int)syscall(SYS_finit_module, fd, "", 0);
    // Kept across the close, which could overwrite it: callers print the reason the load failed.
    int e = errno;
    close(fd);
    errno = e;
    return rc;
}
/* rmmod while this thread holds a file open: always refused. */
void *unloader(void *arg)
{
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    while (!atomic_load(&stopping)) {
        step_aside();
        sleep_us(200000 + below(&rng, 500000));
        // A pause may have begun during the sleep above, after step_aside() let this thread
        // through; opening as a holder checks again.
        int fd = open_device(1);
        if (fd < 0)
            continue;
        errno = 0;
        // The file just opened holds a reference on the module, so success here would mean the
        // driver's code can go away under an open file.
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

// Looks every 10 ms, 200 times at most, so it gives up after about 2 s. access() only looks for
// the name and opens nothing, so it takes no hold on the module.
int wait_for_device(void)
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
void reload(uint64_t *rng, int n)
{
    double t0 = now_s();
    // Odd from here until the second add below. It has to come before the module can go, or an
    // opener that finds no device would report a failure.
    atomic_fetch_add(&generation, 1);
    /* The init script walks /proc with a fork per process: on a quiet board. */
    atomic_store(&paused, ALL);
    if (service("stop") != 0)
        fail("%s stop failed", init_script);
    // Only the openers run now: they hold a file for a few questions at a time and leave gaps for
    // rmmod, while the long holders wait in open_device(1).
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
        // Up to 2 ms, drawn anew each time, so the tries fall at varying points of the openers'
        // rounds.
        sleep_us(below(rng, 2000));
    }
    const char *how = "between the openers' files";
    if (!out) {
        how = "with the openers paused";
        atomic_store(&paused, ALL);
        // The pause stops new opens only; files already open are finished with first. This waits
        // for them, 500 times 10 ms or about 5 s at most.
        for (int i = 0; i < 500 && atomic_load(&files_open) > 0; i++)
            sleep_us(10000);
        if (rmmod() == 0)
            out = 1;
        else
            fail("rmmod with no file open (%d counted): %s", atomic_load(&files_open), strerror(errno));
    }
    double t_rmmod = now_s();
    // If rmmod failed the module is still loaded, and loading it a second time would only add
    // another error.
    if (out) {
        if (insmod() < 0)
            fail("insmod %s: %s", module_path, strerror(errno));
        else if (wait_for_device() < 0)
            fail("%s did not come back after insmod", DEVICE);
        count(K_RELOAD);
    }
    // After a removal won in the race the openers were still free to run; they are held back here
    // so that the init script starts on a quiet board.
    atomic_store(&paused, ALL);
    double t_insmod = now_s();
    // Even again, and only after the wait for the device: from now on a missing device is a
    // failure. An open that spans this moment sees the number change and is still excused.
    atomic_fetch_add(&generation, 1);
    if (service("start") != 0)
        fail("%s start failed", init_script);
    else if (service("status") != 0)
        fail("the service is not running after reload %d", n);
    atomic_store(&paused, RUNNING);
    double t_end = now_s();
    say("stress: reload %d: rmmod %s after %d tries, %s; stop %.1f s, rmmod %.1f s, insmod %.1f s, "
        "start and status %.1f s\n", n, how, tries, out ? "loaded again" : "not removed", t_stop - t0,
        t_rmmod - t_stop, t_insmod - t_rmmod, t_end - t_insmod);
}
void find_devices(void)
{
    for (int l = 0; l < 3; l++) {
        char pattern[128];
        glob_t g;
        snprintf(pattern, sizeof pattern, "/sys/devices/platform/*gpio-sim*/gpiochip*/sim_gpio%d/pull", gpio_lines[l]);
        // Exactly one match is accepted. Otherwise the path is set to one that does not exist, so
        // later writes fail visibly instead of moving some other line.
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
        // In the driver's sysfs directory each bound device is a symbolic link, as is "module",
        // which is left out; bind and unbind are plain files. The link's name is what gets written
        // to those two.
        if (e->d_type == DT_LNK && strcmp(e->d_name, "module") != 0)
            snprintf(gpio_keys_devices[n_gpio_keys++], sizeof gpio_keys_devices[0], "%.255s", e->d_name);
    }
    if (d)
        closedir(d);
    if (n_gpio_keys == 0)
        fail("no device bound to gpio-keys in %s", GPIO_KEYS);
}

/* Everything let go: every line up, every gpio-keys device bound, past the debounce. */
void let_go(void)
{
    // Called once the threads are joined, so nothing pulls a line down or unbinds a device again
    // afterwards.
    for (int l = 0; l < 3; l++)
        write_file(gpio_pull[l], "pull-up");
    for (int i = 0; i < n_gpio_keys; i++) {
        char path[320];
        snprintf(path, sizeof path, GPIO_KEYS "/%.255s", gpio_keys_devices[i]);
        // The link is there only while the device is bound; binding one that already is would
        // fail, so only those missing are bound.
        if (access(path, F_OK) != 0 && bind_gpio_keys(gpio_keys_devices[i], "bind") < 0)
            fail("bind %s: %s", gpio_keys_devices[i], strerror(errno));
    }
    sleep_us(300000);
}

/* With nothing down, nothing reads 2: each reads 0 or its last release once, then 0. */
void check_nothing_down(void)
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
void check_fresh(void)
{
    enum { FILES = 3 };
    atomic_fetch_add(&generation, 1);
    if (service("stop") != 0)
        fail("%s stop failed", init_script);
    // The threads have ended and the service is stopped, so one try must do, with no retries as in
    // reload().
    if (rmmod() < 0)
        fail("rmmod with no file open: %s", strerror(errno));
    else if (insmod() < 0 || wait_for_device() < 0)
        fail("insmod %s: %s", module_path, strerror(errno));
    atomic_fetch_add(&generation, 1);
    int fds[FILES], u = uinput_create();
    // All files are opened before the first key change, so each must see the press and be told of
    // the release for itself, whatever the others have read.
    for (int i = 0; i < FILES; i++)
        fds[i] = open(DEVICE, O_RDWR | O_CLOEXEC);
    if (u < 0 || fds[0] < 0 || fds[1] < 0 || fds[2] < 0) {
        fail("fresh module: uinput or open: %s", strerror(errno));
        return;
    }
    const int reset = 1;
    // By step: 2 after the press, 3 after the release, and 0 on the last round, which sends no key
    // and only asks again.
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
            // Only the first file's states go into the closing line, "2, 3, 0" when all is well;
            // the other files are checked above.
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
