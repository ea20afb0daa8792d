// SPDX-License-Identifier: MIT
#include "run_record.h"

#include "driver_log.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds a log_state from the driver's text record, one line at a time. log_reader::poll cuts the
// bytes it reads into lines and take_log_line sorts them by kind. A "time" line opens a pass, and
// the queries, scripts and sleeps after it are added to the latest pass, so lines must arrive in
// the order they were written. The remaining functions word times, counts and script failures for
// messages and prepare an output file.
constexpr int64_t TICK_US = 500000;

// Everything after key=, for the last field of a line.
std::string rest(const std::string &line, const char *key)
{
    // The leading space keeps the key from matching the tail of a longer one.
    std::string k = std::string(" ") + key + "=";
    size_t at = line.find(k);
    return at == std::string::npos ? "" : line.substr(at + k.size());
}

void take_pass(log_state &st, unsigned long pass, long pid, int64_t t, const std::string &line)
{
    pass_record p;
    p.number = pass;
    p.pid = pid;
    p.t = t;
    p.wall = strtoll(log_field(line, "wall").c_str(), nullptr, 10);
    // Ticks follow the wall clock, not the run's time. The first pass only sets the mark; a pass
    // at least 500000 away counts a tick and clears it, and the pass after that sets a new one.
    // Walls of 0, 300000, 600000, 900000 and 1400000 tick at the third and fifth. The division
    // truncates toward zero, so a clock set back that far ticks too.
    if (!st.mark_set) {
        st.mark_set = true;
        st.mark = p.wall;
    } else if ((p.wall - st.mark) / TICK_US != 0) {
        p.tick = 1;
        st.mark_set = false;
    }
    st.passes.push_back(p);
}

void take_query(pass_record &p, const std::string &line)
{
    unsigned long req = strtoul(log_field(line, "req").c_str(), nullptr, 16);
    p.requests.push_back(req);
    p.request_fds.push_back(atoi(log_field(line, "fd").c_str()));
    // An unknown request is still listed above but sets no button's state.
    int b = req == POWER_REQUEST ? 0 : req == RESET_REQUEST ? 1 : req == ONE_TOUCH_REQUEST ? 2 : -1;
    if (b >= 0)
        p.states[b] = log_field(line, "result") == "0" ? log_field(line, "state") : "fail";
}

} // namespace

void take_log_line(log_state &st, const std::string &line)
{
    long pid = atol(log_field(line, "pid").c_str());
    unsigned long pass = strtoul(log_field(line, "pass").c_str(), nullptr, 10);
    int64_t t = strtoll(log_field(line, "t").c_str(), nullptr, 10);
    // The kind is the word after the t= value: "ioctl" in "pid=7 pass=2 t=1500 ioctl fd=3".
    size_t kind_at = line.find(' ', line.find(" t=") + 1);
    std::string kind = line.substr(kind_at + 1, line.find(' ', kind_at + 1) - kind_at - 1);

    if (kind == "start") {
        if (!st.start_pid)
            st.start_pid = pid;
    } else if (kind == "error") {
        // Skips the space, "error" and the space after it, 7 characters.
        st.errors += "driver: " + line.substr(kind_at + 7) + "\n";
    } else if (kind == "open") {
        st.service_pid = pid;
        st.device_opens++;
        st.device_flags = atoi(log_field(line, "flags").c_str());
        st.device_fd = atol(log_field(line, "result").c_str());
        st.open_failed = st.device_fd < 0;
    } else if (kind == "other-open") {
        if (st.device_fd >= 0 && atol(log_field(line, "result").c_str()) == st.device_fd)
            st.device_fd_reused = log_field(line, "path");
    } else if (kind == "fork") {
        st.forks.push_back(log_field(line, "result"));
    } else if (kind == "time") {
        take_pass(st, pass, pid, t, line);
    } else if (kind == "ioctl" && !st.passes.empty()) {
        take_query(st.passes.back(), line);
    } else if (kind == "system") {
        script_run r{pid, pass, t, strtoll(log_field(line, "wall").c_str(), nullptr, 10), "", rest(line, "env")};
        std::string c = rest(line, "cmd");
        // rest() ran to the end of the line, so the environment is cut off here.
        r.cmd = c.substr(0, c.find(" env="));
        st.runs.push_back(r);
        // Kept as an index, which stays valid when the vector of runs grows.
        if (!st.passes.empty())
            st.passes.back().runs.push_back(st.runs.size() - 1);
    } else if (kind == "done") {
        // Searched from the newest, so the end goes to that process's latest unfinished run.
        for (auto r = st.runs.rbegin(); r != st.runs.rend(); ++r)
            if (r->pid == pid && !r->done) {
                r->done = true;
                r->end_t = t;
                r->status = atoi(log_field(line, "status").c_str());
                break;
            }
    } else if (kind == "sleep" && !st.passes.empty()) {
        st.passes.back().sleeps.push_back(atol(log_field(line, "us").c_str()));
    } else if (kind == "end") {
        st.ended = true;
    }
}

// Reads until nothing more is there or a read fails. A line without its newline stays in partial
// for the next call.
void log_reader::poll(log_state &st)
{
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        partial.append(buf, size_t(n));
        size_t nl;
        while ((nl = partial.find('\n')) != std::string::npos) {
            take_log_line(st, partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
    }
}

// Gives milliseconds when they are exact, else microseconds: 1500000 is "1.500s", 1500001 is
// "1.500001s". The sign is written apart, or -500000 would lose it to a whole part of 0.
std::string seconds(int64_t us)
{
    int64_t a = std::abs(us);
    bool whole_ms = a % 1000 == 0;
    char buf[48];
    snprintf(buf, sizeof buf, "%s%" PRId64 ".%0*" PRId64 "s", us < 0 ? "-" : "", a / 1000000, whole_ms ? 3 : 6,
             whole_ms ? a % 1000000 / 1000 : a % 1000000);
    return buf;
}

std::string script_trouble(const script_run &r)
{
    // Empty means no trouble known: the script succeeded or has not finished.
    if (!r.done || (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0))
        return "";
    // Tested before the wait macros, since -1 is not a wait status.
    if (r.status == -1)
        return "could not be started (system() returned -1)";
    if (WIFSIGNALED(r.status))
        return "killed by signal " + std::to_string(WTERMSIG(r.status)) + " (" + strsignal(WTERMSIG(r.status)) + ")";
    int code = WEXITSTATUS(r.status);
    if (code == 126)
        return "exit 126: not executable";
    if (code == 127)
        return "exit 127: not found";
    return "exit " + std::to_string(code);
}

std::string count_of(size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool create_output_file(const std::string &path, std::string &err)
{
    // O_EXCL tells a new file from an existing one. A new one gets mode 0644 whatever the umask;
    // an existing one is only opened to prove it writable, and keeps its content and mode.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        bool ok = fchmod(fd, 0644) == 0;
        close(fd);
        if (ok)
            return true;
    } else if (errno == EEXIST) {
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    err = path + ": " + strerror(errno);
    return false;
}
