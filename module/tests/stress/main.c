// SPDX-License-Identifier: MIT
#include "stress.h"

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
int interrupt_entry(const char *frame)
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
const char *kernel_report(int kmsg)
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
