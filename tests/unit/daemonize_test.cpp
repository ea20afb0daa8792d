// SPDX-License-Identifier: MIT
#include "daemonize.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks what daemonize leaves behind by letting the detached process describe itself. The test
// forks a starter, which calls daemonize; the surviving process writes its session, directory,
// umask and descriptors into a pipe, and the test compares that text.
std::string fd_target(int fd)
{
    char link[64], target[PATH_MAX] = "";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink(link, target, sizeof target - 1);
    return n < 0 ? "closed" : std::string(target, size_t(n));
}

// The detached process describes itself through a pipe it inherited.
TEST(Daemonize, DetachesIntoACleanBackgroundEnvironment)
{
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        // This umask and /tmp below differ from the expected 000 and /, so daemonize has to change
        // both.
        umask(022);
        close(report[0]);
        if (chdir("/tmp") != 0)
            _exit(3);
        if (daemonize() != 0)
            _exit(4);
        char buf[1024];
        // umask returns the old mask only while setting a new one.
        mode_t mask = umask(0);
        char cwd[PATH_MAX];
        int n = snprintf(buf, sizeof buf, "session=%s cwd=%s umask=%03o 0=%s 1=%s 2=%s report=%s",
                         getsid(0) == getpid() ? "own" : "inherited", getcwd(cwd, sizeof cwd) ? cwd : "?",
                         unsigned(mask), fd_target(0).c_str(), fd_target(1).c_str(), fd_target(2).c_str(),
                         fd_target(report[1]).rfind("pipe:", 0) == 0 ? "inherited" : "lost");
        if (write(report[1], buf, size_t(n)) != n)
            _exit(5);
        _exit(0);
    }
    // While this write end stayed open, the read loop below would not see end of file.
    close(report[1]);
    int status = 0;
    ASSERT_EQ(waitpid(starter, &status, 0), starter);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the starting process returns 0 at once";

    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0)
        got.append(buf, size_t(n));
    close(report[0]);
    EXPECT_EQ(got, "session=own cwd=/ umask=000 0=/dev/null 1=/dev/null 2=/dev/null report=inherited");
}

} // namespace
