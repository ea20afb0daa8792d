// SPDX-License-Identifier: MIT
#include "stress.h"

/*
 * Opens the device, or returns -1 where it may be missing: while the module
 * is out, or paused for rmmod. Any other failure is one.
 */
int open_device(int holder)
{
    // A holder waits from HOLDERS up, the others only at ALL: during the rmmod race in reload()
    // the openers go on while threads that keep a file long stay out. Once stopping is set the
    // wait ends and the open is still tried, so a caller must be ready for a file as well as for
    // -1.
    while (atomic_load(&paused) >= (holder ? HOLDERS : ALL) && !atomic_load(&stopping))
        sleep_us(1000);
    // The number is odd while a reload runs, and is read on both sides of the open, since a reload
    // can begin or end within it. With 4 before and 5 after, or 5 and 6, a missing device is
    // excused; with 4 and 4 it is a failure.
    unsigned before = atomic_load(&generation);
    int fd = open(DEVICE, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        // reload() polls this count to learn when the threads' files are gone before the rmmod
        // that must succeed.
        atomic_fetch_add(&files_open, 1);
        count(K_OPEN);
        return fd;
    }
    int e = errno;
    unsigned after = atomic_load(&generation);
    if ((e == ENOENT || e == ENODEV || e == ENXIO) && ((before & 1) || after != before)) {
        count(K_OPEN_UNLOADED);
        // Callers loop straight back on -1; without this sleep they would spin for as long as the
        // module is out.
        sleep_us(500);
        return -1;
    }
    fail("open %s: %s", DEVICE, strerror(e));
    sleep_us(100000);
    return -1;
}

/* The other threads wait out a duel, and the init script's runs. */
void step_aside(void)
{
    // To be called with no device file held: a thread asleep here with one open would keep rmmod
    // from succeeding for the whole pause.
    while ((atomic_load(&duel) || atomic_load(&paused) == ALL) && !atomic_load(&stopping))
        sleep_us(10000);
}

/* Counted out only once closed: until then the file holds the module. */
void close_device(int fd)
{
    // Linux gives the descriptor up even when close reports an error, so the file is counted out
    // either way.
    if (close(fd) < 0)
        fail("close %s: %s", DEVICE, strerror(errno));
    atomic_fetch_sub(&files_open, 1);
}
void *opener(void *arg)
{
    // The argument is the seed itself carried in the pointer, not an address: nothing to read
    // through or to free.
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    while (!atomic_load(&stopping)) {
        step_aside();
        int fd = open_device(0);
        if (fd < 0)
            continue;
        // What was last seen belongs to one open file, so it starts from zero with each open.
        uint32_t last[3] = {0, 0, 0};
        // 0 to 7 questions; with 0 the file is closed as soon as it is opened.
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
int answered_by_vfs(unsigned type)
{
    return type == 0x00 || type == 0x15 || type == 'T' || type == 'X' || type == 'f' || type == 0x94;
}

// Draws until the number is neither one of the three in requests nor one for the VFS, so that
// abuser() can demand ENOTTY for whatever comes back.
unsigned long other_request(uint64_t *rng)
{
    for (;;) {
        // The size runs from 0 to the largest its field holds, so it cannot spill into the
        // direction bits.
        unsigned dir = below(rng, 4), size = below(rng, 1u << _IOC_SIZEBITS), type, nr;
        if (below(rng, 4) == 0) {
            type = 'k'; /* the driver's own numbers, with another direction or size */
            nr = 3 + below(rng, 3);
        } else {
            type = below(rng, 256);
            nr = below(rng, 256);
        }
        unsigned long cmd = (unsigned long)_IOC(dir, type, nr, size);
        // Whole numbers are compared, so a known type and nr with another size or direction
        // passes: that near miss is wanted.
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

// One mapping of four pages gives all the addresses. With 4096-byte pages, page 0 stays writable,
// the hole is at base + 4096, the read-only page at base + 8192, and straddle at base + 4092, from
// where a copy of more than 4 bytes runs into the hole.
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

void file_ops(int fd)
{
    char buf[16];
    // Cleared before each call: if the call succeeds where it must not, the message does not show
    // an error left from earlier.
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
    // POLLPRI is asked for as well, to see that it does not come back: revents must be exactly the
    // other two.
    struct pollfd pfd = {fd, POLLIN | POLLOUT | POLLPRI, 0};
    int n = poll(&pfd, 1, 0);
    if (n != 1 || pfd.revents != (POLLIN | POLLOUT))
        fail("poll: %d with revents 0x%x, not at once readable and writable", n, (unsigned)pfd.revents);
    count(K_FILE_OP);
}

/* A child asks through the file it inherited and through one of its own, which it leaves open for exit to close. */
void child(int fd, uint64_t rng)
{
    in_child = 1;
    // The count comes over from the parent with the fork, so only a change tells of the child: 2
    // before and 2 after exits with 0, 2 and then 3 with 1.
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
    // _exit, not exit: output buffered in the parent before the fork must not be written a second
    // time, nor the parent's exit handlers run here.
    _exit(atomic_load(&failures) != before);
}

void *abuser(void *arg)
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
                // The address is a good one, so an error can only be about the number.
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
                // Offsets 1 to 7 are never a multiple of 8, and only 4 is a multiple of 4.
                char *p = m.base + 1 + below(&rng, 7);
                // Filled first, so that bytes the driver did not write show as 0x5a and not as the
                // answer of an earlier round.
                memset(p, 0x5a, 8);
                struct answer a;
                if (ioctl(fd, requests[b], p) < 0) {
                    fail("%s request to an unaligned address: %s", button_names[b], strerror(errno));
                } else {
                    // Copied out because reading a struct through a misaligned pointer is
                    // undefined in C.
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
                // child() ends in _exit, so the child never comes back into this loop.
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
    // Page 0, then pages 2 and 3 together; page 1 was given back in map_bad_memory().
    munmap(m.base, (size_t)page);
    munmap(m.read_only, (size_t)page * 2);
    return NULL;
}
// No step_aside() here: this thread goes on through a duel, asking while presser() sends keys.
void *asker(void *arg)
{
    uint64_t rng = (uint64_t)(uintptr_t)arg;
    while (!atomic_load(&stopping)) {
        int fd = open_device(1);
        if (fd < 0)
            continue;
        uint32_t last[3] = {0, 0, 0};
        // Leaves the file as soon as a pause begins, whatever is left of the 5000, or it would
        // hold the module against reload(); open_device(1) then waits the pause out.
        for (unsigned i = 0; i < 5000 && !atomic_load(&stopping) && atomic_load(&paused) == RUNNING; i++)
            ask(fd, &rng, last, "asker");
        close_device(fd);
    }
    return NULL;
}
