// SPDX-License-Identifier: MIT
/* The smallest program that does the service's work: the floor that the
 * footprint benchmark measures the service against. Each pass reads the wall
 * clock, makes the three requests and sleeps. Built with REFERENCE_DETACH it
 * first detaches as the service does (fork, the parent exits, mask 0, a new
 * session, "/", the standard descriptors on /dev/null), so that both can be
 * measured started the same way. */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>
#ifdef REFERENCE_DETACH
#include <stdlib.h>
#include <sys/stat.h>
#endif

int main(void)
{
#ifdef REFERENCE_DETACH
    if (fork() != 0)
        exit(0);
    umask(0);
    if (setsid() < 0 || chdir("/") < 0)
        exit(0);
    close(0);
    close(1);
    close(2);
    if (open("/dev/null", O_RDWR) != 0 || dup(0) != 1 || dup(0) != 2)
        exit(0);
#endif
    struct timeval tv;
    int state[2];
    /* A variable, not a constant: glibc's ioctl takes an unsigned long, musl's an int. */
    static const unsigned long requests[3] = {0x80046B03UL, 0x80046B04UL, 0x80046B05UL};
    int fd = open("/dev/buttons", O_RDWR);
    if (fd < 0)
        return 0;
    for (;;) {
        gettimeofday(&tv, 0);
        for (int i = 0; i < 3; i++)
            ioctl(fd, requests[i], state);
        usleep(500000);
    }
}
