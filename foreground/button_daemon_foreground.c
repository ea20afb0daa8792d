// SPDX-License-Identifier: MIT
/*
 * button_daemon_foreground: button_daemon for a supervisor that wants its
 * service in the foreground (procd, BusyBox init's respawn, runit, s6,
 * supervisord). The service always detaches; this program makes itself a
 * subreaper, starts it, and lives exactly as long as its detached process,
 * then exits with that process's status (128 + the signal for a signal).
 * On SIGTERM, SIGINT or SIGHUP it stops the service as the init scripts
 * do: SIGTERM to its process group, so that a running script ends with it,
 * then SIGKILL to what is left after 5 s; then it exits 0. It reaps every
 * other orphan that comes to it. See button_daemon_foreground(8).
 *
 *   button_daemon_foreground [SERVICE]    (default: the installed button_daemon)
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifndef BUTTON_DAEMON_PATH
#define BUTTON_DAEMON_PATH "/usr/sbin/button_daemon"
#endif
#define NAME "button_daemon_foreground"
#define DEVICE "/dev/buttons"
/* The init scripts' grace time between SIGTERM and SIGKILL. */
#define STOP_GRACE_MS 5000
/* How often a stop looks whether the service's group is gone. */
#define STOP_POLL_MS 20
/* The exit status when the service could not be started, or could not
 * run: it never ends by itself but for that. */
#define EXIT_CANNOT_RUN 1

static const char *service_path;
static sigset_t handled;

static int64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Our child that leads its own process group: the detached service, once
 * the command that started it has returned. 0 when there is none (it has
 * ended already, and waits to be reaped). */
static pid_t find_service(void)
{
    DIR *d = opendir("/proc");
    if (!d)
        return 0;
    pid_t found = 0, me = getpid();
    struct dirent *e;
    while (!found && (e = readdir(d))) {
        char path[300], line[512], state;
        long ppid, pgrp;
        char *end;
        long p = strtol(e->d_name, &end, 10);
        if (*end || p <= 1)
            continue;
        snprintf(path, sizeof path, "/proc/%ld/stat", p);
        FILE *f = fopen(path, "r");
        if (!f)
            continue;
        char *ok = fgets(line, sizeof line, f);
        fclose(f);
        char *rp = ok ? strrchr(line, ')') : NULL;
        if (rp && sscanf(rp + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && ppid == me && pgrp == p && state != 'Z')
            found = (pid_t)p;
    }
    closedir(d);
    return found;
}

/* SIGTERM to the group (or the one process, for a service that did not
 * detach and so shares ours), SIGKILL to what is left after the grace
 * time; returns once it is gone, every child reaped. */
static void stop(pid_t target)
{
    kill(target, SIGTERM);
    int64_t deadline = now_ms() + STOP_GRACE_MS;
    int killed = 0;
    for (;;) {
        while (waitpid(-1, NULL, WNOHANG) > 0)
            ;
        if (kill(target, 0) < 0 && errno == ESRCH)
            return;
        if (!killed && now_ms() >= deadline) {
            kill(target, SIGKILL);
            killed = 1;
        }
        struct timespec pause = {0, STOP_POLL_MS * 1000000L};
        siginfo_t info;
        sigtimedwait(&handled, &info, &pause);
    }
}

/* The service's end, as our exit status: its own (128 + the signal for a
 * signal); an end by itself with 0 is one it could not run, said in a line. */
static int ended(int st)
{
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    if (WIFEXITED(st) && WEXITSTATUS(st) != 0)
        return WEXITSTATUS(st);
    struct stat sb;
    if (stat(DEVICE, &sb) < 0 || !S_ISCHR(sb.st_mode))
        fprintf(stderr, "%s: %s ended: %s is not a character device; load the board's button driver first\n", NAME,
                service_path, DEVICE);
    else
        fprintf(stderr, "%s: %s ended by itself: it could not open %s, or not detach\n", NAME, service_path, DEVICE);
    return EXIT_CANNOT_RUN;
}

/* The service, started with the signal mask we were given; a pipe says
 * why an exec failed. */
static pid_t start(const sigset_t *given)
{
    int pipefd[2];
    if (pipe(pipefd) < 0 || fcntl(pipefd[0], F_SETFD, FD_CLOEXEC) < 0 || fcntl(pipefd[1], F_SETFD, FD_CLOEXEC) < 0) {
        fprintf(stderr, "%s: cannot start %s: pipe: %s\n", NAME, service_path, strerror(errno));
        return -1;
    }
    pid_t starter = fork();
    if (starter < 0) {
        fprintf(stderr, "%s: cannot start %s: fork: %s\n", NAME, service_path, strerror(errno));
        return -1;
    }
    if (starter == 0) {
        sigprocmask(SIG_SETMASK, given, NULL);
        execl(service_path, service_path, (char *)NULL);
        int e = errno;
        ssize_t n = write(pipefd[1], &e, sizeof e);
        (void)n;
        _exit(127);
    }
    close(pipefd[1]);
    int e = 0;
    ssize_t n = read(pipefd[0], &e, sizeof e);
    close(pipefd[0]);
    if (n == (ssize_t)sizeof e) {
        waitpid(starter, NULL, 0);
        fprintf(stderr, "%s: cannot start %s: %s\n", NAME, service_path, strerror(e));
        return -1;
    }
    return starter;
}

int main(int argc, char **argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        fprintf(stderr, "usage: %s [SERVICE]   (by default %s)\n", NAME, BUTTON_DAEMON_PATH);
        return 2;
    }
    service_path = argc == 2 ? argv[1] : BUTTON_DAEMON_PATH;
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) < 0) {
        fprintf(stderr, "%s: cannot become a subreaper: %s\n", NAME, strerror(errno));
        return EXIT_CANNOT_RUN;
    }
    /* Taken one at a time by sigwaitinfo; the service is given the mask
     * that we were given. */
    sigset_t given;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGHUP);
    sigprocmask(SIG_BLOCK, &handled, &given);
    pid_t starter = start(&given);
    if (starter < 0)
        return EXIT_CANNOT_RUN;

    /* The starter returns once the service has detached; until then, and
     * should it not detach, the starter is the service. */
    pid_t service = starter, group = starter;
    int starter_done = 0;
    for (;;) {
        siginfo_t info;
        int sig = sigwaitinfo(&handled, &info);
        if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
            if (service)
                stop(group);
            return 0;
        }
        int st;
        pid_t p;
        while ((p = waitpid(-1, &st, WNOHANG)) > 0) {
            if (p == starter && !starter_done) {
                starter_done = 1;
                if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
                    fprintf(stderr, "%s: cannot start %s: it %s %d\n", NAME, service_path,
                            WIFSIGNALED(st) ? "was killed by signal" : "exited with status",
                            WIFSIGNALED(st) ? WTERMSIG(st) : WEXITSTATUS(st));
                    return EXIT_CANNOT_RUN;
                }
                /* 0: it ended already; the next child to end is it. */
                service = find_service();
                group = -service;
            } else if (starter_done && (service == 0 || p == service)) {
                return ended(st);
            }
        }
    }
}
