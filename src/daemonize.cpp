// SPDX-License-Identifier: MIT
#include "daemonize.h"

#include "paths.h"

#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Left closed, 0 to 2 would be taken by the button device and by whatever a
// script opens next, which would then receive its stray output.
static void reopen_standard_descriptors()
{
    int fd = open(PATH_DEV_NULL, O_RDWR);
    if (fd < 0)
        return;
    while (fd >= 0 && fd < 2)
        fd = dup(fd);
    if (fd > 2)
        close(fd);
}

int daemonize()
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid != 0)
        exit(0);

    umask(0);
    if (setsid() < 0)
        exit(0);
    if (chdir("/") < 0)
        exit(0);

    close(0);
    close(1);
    close(2);
    reopen_standard_descriptors();
    return 0;
}
