// SPDX-License-Identifier: MIT
// start_service, follow_service and end_every_process: button_daemon under
// the driver, as from init; its record and output to the scenario's end (or
// the panel's q); then the service, its scripts and anything they started.
#include "clock.h"
#include "panel.h"
#include "run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

std::vector<std::string> split_words(const std::string &s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            i++;
        size_t j = i;
        while (j < s.size() && s[j] != ' ')
            j++;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The detached service, or the started process itself when it did not detach.
long service_pid(const log_state &st, const outcome &out)
{
    return st.service_pid ? st.service_pid : long(out.first);
}

namespace {

void set_driver_environment(const options &opt, const run_env &env)
{
    if (!opt.panel)
        setenv("BUTTONSIM_SCENARIO", opt.scenario_path.c_str(), 1);
    setenv("BUTTONSIM_LOG", env.log_path.c_str(), 1);
    setenv("BUTTONSIM_MODE", opt.real_time ? "real" : "virtual", 1);
    setenv("BUTTONSIM_T0_US", std::to_string(env.t0_wall).c_str(), 1);
    if (opt.panel) {
        setenv("BUTTONSIM_LIVE", env.pn->live_path.c_str(), 1);
        if (opt.scripts_dir.empty())
            setenv("BUTTONSIM_SCRIPTS", "record", 1);
    }
    if (!env.script_output.empty())
        setenv("BUTTONSIM_SCRIPT_OUTPUT", env.script_output.c_str(), 1);
    if (!opt.emulator.empty()) {
        setenv("QEMU_SET_ENV", ("LD_PRELOAD=" + opt.preload).c_str(), 1);
    } else {
        const char *old = getenv("LD_PRELOAD"); // e.g. a sanitizer's runtime, which must come first
        setenv("LD_PRELOAD", (old && *old ? std::string(old) + ":" + opt.preload : opt.preload).c_str(), 1);
    }
}

// Every descriptor from first up; close_range() is not in older C libraries
// (glibc 2.31), nor in older kernels.
void close_from(int first)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, unsigned(first), ~0U, 0U) == 0)
        return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (max > 0 ? max : 1024); fd++)
        close(int(fd));
}

} // namespace

int start_service(const options &opt, const run_env &env, outcome &out)
{
    std::vector<std::string> cmd;
    if (!opt.emulator.empty())
        cmd = split_words(opt.emulator);
    else if (!opt.wrapper.empty())
        cmd = split_words(opt.wrapper);
    else if (!opt.foreground.empty())
        cmd = split_words(opt.foreground);
    cmd.push_back(opt.daemon);
    out.started = mono_us();
    out.first = fork();
    if (out.first < 0) {
        fprintf(stderr, "buttonsim: fork: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    if (out.first == 0) {
        setpgid(0, 0);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(env.slave, 1);
        // As from init: nothing above the standard descriptors.
        close_from(3);
        set_driver_environment(opt, env);
        std::vector<char *> args;
        for (std::string &s : cmd)
            args.push_back(&s[0]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        fprintf(stderr, "buttonsim: %s: %s\n", args[0], strerror(errno));
        _exit(127);
    }
    return GO_ON;
}

void drain_output(const run_env &env, outcome &out)
{
    char buf[4096];
    ssize_t n;
    while ((n = read(env.master, buf, sizeof buf)) > 0) {
        out.output_partial.append(buf, size_t(n));
        size_t nl;
        while ((nl = out.output_partial.find('\n')) != std::string::npos) {
            std::string line = out.output_partial.substr(0, nl);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out.output.push_back(line);
            out.output_partial.erase(0, nl + 1);
        }
    }
}

// Until the scenario ends (or the panel's q), the service and everything it
// started are gone, or the time is up.
void follow_service(const options &opt, run_env &env, log_state &st, outcome &out)
{
    for (;;) {
        drain_output(env, out);
        env.reader.poll(st);
        int status;
        pid_t p;
        while ((p = waitpid(-1, &status, WNOHANG)) > 0) {
            out.statuses[p] = status;
            if (p == out.first)
                out.first_return_us = mono_us() - out.started;
        }
        bool none_left = p < 0 && errno == ECHILD;
        if (opt.panel) {
            panel_keys(*env.pn);
            panel_draw(*env.pn, st, out.output, false);
        }
        // In real time the scenario ends at its end's time, also while the
        // service waits for a long script and asks the driver nothing; the
        // driver's own end comes with the pass after that time.
        if (opt.real_time && !opt.panel && scn.end_us < INT64_MAX && mono_us() - out.started > scn.end_us + 1000000)
            st.ended = true;
        if (st.ended || (env.pn && env.pn->quit)) {
            out.killed = true;
            break;
        }
        if (none_left)
            break;
        bool time_up = opt.timeout_s > 0 && mono_us() - out.started > int64_t(opt.timeout_s * 1e6);
        if (interrupted || time_up) {
            out.timed_out = !interrupted;
            break;
        }
        // Virtual time runs as fast as the service's output comes; real time
        // needs no finer step than the panel's redraw.
        pollfd pfd[2] = {{env.master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        poll(pfd, opt.panel ? 2 : 1, opt.real_time ? 20 : 2);
    }
}

namespace {

void kill_descendants(pid_t self)
{
    DIR *d = opendir("/proc");
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::string path = std::string("/proc/") + e->d_name + "/stat";
        FILE *f = fopen(path.c_str(), "r");
        if (!f)
            continue;
        char buf[1024];
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = '\0';
        char *close_paren = strrchr(buf, ')');
        int ppid = 0;
        if (close_paren && sscanf(close_paren + 2, "%*c %d", &ppid) == 1 && ppid == self)
            kill(pid, SIGKILL);
    }
    closedir(d);
}

} // namespace

// The foreground command, still running at the scenario's end, stopped as
// a supervisor stops it: SIGTERM to it alone. Its children are reaped as
// they go; what is left of the service's process group afterwards is named.
void stop_foreground(const log_state &st, outcome &out)
{
    if (out.statuses.count(out.first))
        return;
    out.stopped = true;
    int64_t t0 = mono_us();
    kill(out.first, SIGTERM);
    // Its own grace time is 5 s; 10 s without an end is a command that hangs.
    while (!out.statuses.count(out.first) && mono_us() - t0 < 10000000) {
        int status;
        pid_t p;
        while ((p = waitpid(-1, &status, WNOHANG)) > 0)
            out.statuses[p] = status;
        usleep(2000);
    }
    auto it = out.statuses.find(out.first);
    if (it == out.statuses.end())
        return;
    out.stop_status = it->second;
    out.stop_us = mono_us() - t0;
    // Anything of the service's group, alive or a zombie not reaped yet.
    DIR *d = opendir("/proc");
    if (!d || st.service_pid <= 0)
        return;
    while (dirent *e = readdir(d)) {
        long pid = atol(e->d_name);
        std::string path = std::string("/proc/") + e->d_name + "/stat";
        FILE *f = pid > 0 ? fopen(path.c_str(), "r") : nullptr;
        if (!f)
            continue;
        char buf[1024];
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = '\0';
        char *close_paren = strrchr(buf, ')');
        char state = 0;
        long pgrp = 0;
        if (close_paren && sscanf(close_paren + 2, "%c %*d %ld", &state, &pgrp) == 2 && pgrp == st.service_pid &&
            state != 'Z')
            out.left_after_stop += " " + std::to_string(pid);
    }
    closedir(d);
}

void end_every_process(const run_env &env, const log_state &st, outcome &out)
{
    pid_t self = getpid();
    // A terminating signal first, so that a wrapper such as valgrind can
    // write its report; then no more asking.
    if (st.service_pid > 0 && !out.statuses.count(st.service_pid)) {
        kill(pid_t(st.service_pid), SIGTERM);
        for (int i = 0; i < 3000 && !out.statuses.count(st.service_pid); i++) {
            int status;
            pid_t p = waitpid(pid_t(st.service_pid), &status, WNOHANG);
            if (p > 0)
                out.statuses[p] = status;
            else
                usleep(1000);
        }
    }
    for (int round = 0; round < 5000; round++) {
        for (auto pid : {st.service_pid, long(out.first)})
            if (pid > 0 && !out.statuses.count(pid)) {
                kill(pid_t(-pid), SIGKILL);
                kill(pid_t(pid), SIGKILL);
            }
        kill_descendants(self);
        int status;
        pid_t p;
        while ((p = waitpid(-1, &status, WNOHANG)) > 0)
            out.statuses[p] = status;
        if (p < 0 && errno == ECHILD)
            return;
        drain_output(env, out);
        usleep(1000);
    }
}
