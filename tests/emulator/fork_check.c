// SPDX-License-Identifier: MIT
// Forks as the service does (glibc's or musl's fork(), not a raw system
// call), prints in the child and waits in the parent: the smallest program
// that shows a host's qemu-user fault in the child of fork().
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

int main(void)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 1;
    }
    if (pid == 0) {
        puts("child: ran");
        return 0;
    }
    int status;
    if (waitpid(pid, &status, 0) != pid) {
        perror("waitpid");
        return 1;
    }
    if (WIFSIGNALED(status))
        printf("parent: child killed by signal %d\n", WTERMSIG(status));
    else
        printf("parent: child exited %d\n", WEXITSTATUS(status));
    return 0;
}
