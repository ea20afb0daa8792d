// buttonsim: runs button_daemon under the simulated button driver through a
// scenario, prints a timeline of its passes and checks the scenario's
// expectations.
#include "driver_log.h"
#include "scenario.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_NAMESPACE = 77;
constexpr const char SCRIPT_DIR[] = "/etc/sysconfig/system-script";
constexpr unsigned long POWER_REQUEST = 0x80046B03UL;
constexpr unsigned long RESET_REQUEST = 0x80046B04UL;
constexpr unsigned long ONE_TOUCH_REQUEST = 0x80046B05UL;
constexpr long EXPECTED_SLEEP_US = 500000;

scenario scn;

struct options {
    std::string scenario_path;
    std::string daemon;
    std::string preload;
    std::string emulator;
    std::string wrapper;
    std::string scripts_dir;
    std::string keep_log;
    bool quiet = false;
    double timeout_s = 0;
    double tolerance_s = 0.25;
};

struct script_run {
    long pid;
    unsigned long pass;
    int64_t t;
    int64_t wall;
    std::string cmd;
    std::string env;
    bool matched = false;
};

struct pass_record {
    unsigned long number = 0;
    long pid = 0;
    int64_t t = 0;
    int64_t wall = 0;
    std::vector<unsigned long> requests;
    std::vector<int> request_fds;
    std::string states[SCN_BUTTONS] = {"-", "-", "-"};
    std::vector<size_t> runs;
    std::vector<long> sleeps;
};

struct log_state {
    std::vector<pass_record> passes;
    std::vector<script_run> runs;
    std::vector<std::string> forks;
    std::string errors;
    long start_pid = 0;
    long service_pid = 0;
    long device_fd = -2;
    int device_flags = -1;
    bool open_failed = false;
    bool ended = false;
};

volatile sig_atomic_t interrupted = 0;

void on_signal(int)
{
    interrupted = 1;
}

void usage()
{
    fprintf(stderr,
            "usage: buttonsim [options] SCENARIO\n"
            "  --daemon PATH     the button_daemon to run (default: beside buttonsim)\n"
            "  --preload PATH    the simulated driver (default: libbuttonsim.so beside buttonsim)\n"
            "  --emulator CMD    run the daemon under CMD, e.g. \"qemu-arm -L /usr/arm-linux-gnueabihf\"\n"
            "  --wrapper CMD     run the daemon under CMD on this machine, e.g. \"valgrind -q\"\n"
            "  --scripts DIR     real time: the daemon runs the scripts of DIR at their real paths,\n"
            "                    in a private mount namespace (the host's /etc is never touched)\n"
            "  --quiet           print events, scripts and the verdict only, not every pass\n"
            "  --timeout SEC     give up after SEC seconds of real time\n"
            "  --tolerance SEC   real time: how far from an expected instant a script may start (0.25)\n"
            "  --log FILE        keep the driver's record in FILE\n");
}

std::string self_dir()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    char *slash = strrchr(buf, '/');
    if (slash)
        *slash = '\0';
    return buf;
}

int64_t real_wall_us()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t mono_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Milliseconds, or microseconds where the time has them: "1.500s", "8.520583s".
std::string seconds(int64_t us)
{
    int64_t a = std::abs(us);
    bool whole_ms = a % 1000 == 0;
    char buf[48];
    snprintf(buf, sizeof buf, "%s%" PRId64 ".%0*" PRId64 "s", us < 0 ? "-" : "", a / 1000000, whole_ms ? 3 : 6,
             whole_ms ? a % 1000000 / 1000 : a % 1000000);
    return buf;
}

// Everything after key=, for the last field of a line.
std::string rest(const std::string &line, const char *key)
{
    std::string k = std::string(" ") + key + "=";
    size_t at = line.find(k);
    return at == std::string::npos ? "" : line.substr(at + k.size());
}

void take_log_line(log_state &st, const std::string &line)
{
    long pid = atol(log_field(line, "pid").c_str());
    unsigned long pass = strtoul(log_field(line, "pass").c_str(), nullptr, 10);
    int64_t t = strtoll(log_field(line, "t").c_str(), nullptr, 10);
    size_t kind_at = line.find(' ', line.find(" t=") + 1);
    std::string kind = line.substr(kind_at + 1, line.find(' ', kind_at + 1) - kind_at - 1);

    if (kind == "start") {
        if (!st.start_pid)
            st.start_pid = pid;
    } else if (kind == "error") {
        st.errors += "driver: " + line.substr(kind_at + 7) + "\n";
    } else if (kind == "open") {
        st.service_pid = pid;
        st.device_flags = atoi(log_field(line, "flags").c_str());
        st.device_fd = atol(log_field(line, "result").c_str());
        st.open_failed = st.device_fd < 0;
    } else if (kind == "fork") {
        st.forks.push_back(log_field(line, "result"));
    } else if (kind == "time") {
        pass_record p;
        p.number = pass;
        p.pid = pid;
        p.t = t;
        p.wall = strtoll(log_field(line, "wall").c_str(), nullptr, 10);
        st.passes.push_back(p);
    } else if (kind == "ioctl" && !st.passes.empty()) {
        pass_record &p = st.passes.back();
        unsigned long req = strtoul(log_field(line, "req").c_str(), nullptr, 16);
        p.requests.push_back(req);
        p.request_fds.push_back(atoi(log_field(line, "fd").c_str()));
        int b = req == POWER_REQUEST ? 0 : req == RESET_REQUEST ? 1 : req == ONE_TOUCH_REQUEST ? 2 : -1;
        if (b >= 0)
            p.states[b] = log_field(line, "result") == "0" ? log_field(line, "state") : "fail";
    } else if (kind == "system") {
        script_run r{pid, pass, t, strtoll(log_field(line, "wall").c_str(), nullptr, 10), "", rest(line, "env")};
        std::string c = rest(line, "cmd");
        r.cmd = c.substr(0, c.find(" env="));
        st.runs.push_back(r);
        if (!st.passes.empty())
            st.passes.back().runs.push_back(st.runs.size() - 1);
    } else if (kind == "sleep" && !st.passes.empty()) {
        st.passes.back().sleeps.push_back(atol(log_field(line, "us").c_str()));
    } else if (kind == "end") {
        st.ended = true;
    }
}

struct log_reader {
    int fd = -1;
    std::string partial;
    void poll(log_state &st)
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
};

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

std::map<std::string, std::string> env_fields(const std::string &env)
{
    std::map<std::string, std::string> out;
    for (const std::string &w : split_words(env)) {
        size_t eq = w.find('=');
        if (eq != std::string::npos)
            out[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return out;
}

int remove_entry(const char *path, const struct stat *, int, FTW *)
{
    return remove(path);
}

// A private mount namespace in which /etc is an overlay whose script folder
// shows the files of dir. As root, or as the root of a new user namespace.
int enter_script_namespace(const std::string &dir, const std::string &tmp)
{
    char real_dir[4096];
    if (!realpath(dir.c_str(), real_dir)) {
        fprintf(stderr, "buttonsim: %s: %s\n", dir.c_str(), strerror(errno));
        return EXIT_USAGE;
    }
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) < 0) {
        int first_errno = errno;
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) < 0) {
            fprintf(stderr,
                    "buttonsim: cannot make a private mount namespace (%s; as a user namespace: %s);"
                    " run as root, or allow unprivileged user namespaces\n",
                    strerror(first_errno), strerror(errno));
            return EXIT_NO_NAMESPACE;
        }
        char map[64];
        auto write_file = [](const char *path, const char *text) {
            int fd = open(path, O_WRONLY | O_CLOEXEC);
            bool ok = fd >= 0 && write(fd, text, strlen(text)) == ssize_t(strlen(text));
            if (fd >= 0)
                close(fd);
            return ok;
        };
        snprintf(map, sizeof map, "0 %u 1", unsigned(uid));
        bool ok = write_file("/proc/self/uid_map", map);
        ok = write_file("/proc/self/setgroups", "deny") && ok;
        snprintf(map, sizeof map, "0 %u 1", unsigned(gid));
        ok = write_file("/proc/self/gid_map", map) && ok;
        if (!ok) {
            fprintf(stderr, "buttonsim: cannot map the user into its namespace: %s\n", strerror(errno));
            return EXIT_NO_NAMESPACE;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0) {
        fprintf(stderr, "buttonsim: cannot make the mounts private: %s\n", strerror(errno));
        return EXIT_NO_NAMESPACE;
    }
    std::string upper = tmp + "/upper", work = tmp + "/work";
    std::string script_dir = upper + "/sysconfig/system-script";
    for (const std::string &d : {upper, work, upper + "/sysconfig", script_dir})
        if (mkdir(d.c_str(), 0755) < 0) {
            fprintf(stderr, "buttonsim: %s: %s\n", d.c_str(), strerror(errno));
            return EXIT_FAILED;
        }
    std::string opts = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
    if (mount("overlay", "/etc", "overlay", 0, opts.c_str()) < 0) {
        fprintf(stderr, "buttonsim: cannot lay an overlay on /etc: %s\n", strerror(errno));
        return EXIT_NO_NAMESPACE;
    }
    if (mount(real_dir, SCRIPT_DIR, nullptr, MS_BIND, nullptr) < 0) {
        fprintf(stderr, "buttonsim: cannot show %s at %s: %s\n", real_dir, SCRIPT_DIR, strerror(errno));
        return EXIT_NO_NAMESPACE;
    }
    return 0;
}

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

struct outcome {
    std::map<long, int> statuses; // pid -> wait status
    std::vector<std::string> output;
    bool timed_out = false;
    int64_t first_return_us = -1;
    pid_t first = 0;
};

std::string describe_status(int status)
{
    char buf[64];
    if (WIFEXITED(status))
        snprintf(buf, sizeof buf, "exited with status %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        snprintf(buf, sizeof buf, "was killed by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
        snprintf(buf, sizeof buf, "ended (status 0x%x)", status);
    return buf;
}

void print_timeline(const log_state &st, bool quiet)
{
    printf("%4s  %10s  %4s  %5s  %5s  %9s\n", "pass", "time", "tick", "power", "reset", "one-touch");
    bool mark_set = false;
    int64_t mark = 0;
    int ev = 0;
    auto print_events_until = [&](int64_t t) {
        for (; ev < scn.n_events && scn.events[ev].t_us <= t; ev++) {
            const scn_event &e = scn.events[ev];
            std::string what;
            if (e.kind == SCN_CLOCK)
                what = "clock " + std::string(e.jump_us >= 0 ? "+" : "") + seconds(e.jump_us);
            else
                what = std::string(scenario_button_name(e.button)) +
                       (e.kind == SCN_DOWN ? " down" : e.kind == SCN_UP ? " up" : e.kind == SCN_FAILS ? " fails"
                                                                                  : " reports " + std::to_string(e.value));
            printf("      %10s  -- %s\n", seconds(e.t_us).c_str(), what.c_str());
        }
    };
    for (const pass_record &p : st.passes) {
        print_events_until(p.t);
        // The tick as the service works it out from the clock readings.
        int tick = 0;
        if (!mark_set) {
            mark_set = true;
            mark = p.wall;
        } else if ((p.wall - mark) / 500000 != 0) {
            tick = 1;
            mark_set = false;
        }
        if (!quiet)
            printf("%4lu  %10s  %4d  %5s  %5s  %9s\n", p.number, seconds(p.t).c_str(), tick, p.states[0].c_str(),
                   p.states[1].c_str(), p.states[2].c_str());
        for (size_t i : p.runs) {
            const script_run &r = st.runs[i];
            printf("      %10s  => %s   (pass %lu)\n", seconds(r.t).c_str(), r.cmd.c_str(), r.pass);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    options opt;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                fprintf(stderr, "buttonsim: %s needs a value\n", a.c_str());
                exit(EXIT_USAGE);
            }
            return argv[++i];
        };
        if (a == "--daemon")
            opt.daemon = value();
        else if (a == "--preload")
            opt.preload = value();
        else if (a == "--emulator")
            opt.emulator = value();
        else if (a == "--wrapper")
            opt.wrapper = value();
        else if (a == "--scripts")
            opt.scripts_dir = value();
        else if (a == "--log")
            opt.keep_log = value();
        else if (a == "--timeout")
            opt.timeout_s = atof(value().c_str());
        else if (a == "--tolerance")
            opt.tolerance_s = atof(value().c_str());
        else if (a == "--quiet")
            opt.quiet = true;
        else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            fprintf(stderr, "buttonsim: unknown option %s\n", a.c_str());
            usage();
            return EXIT_USAGE;
        } else if (opt.scenario_path.empty())
            opt.scenario_path = a;
        else {
            usage();
            return EXIT_USAGE;
        }
    }
    if (opt.scenario_path.empty()) {
        usage();
        return EXIT_USAGE;
    }
    char err[512];
    if (scenario_load(opt.scenario_path.c_str(), &scn, err, sizeof err) < 0) {
        fprintf(stderr, "buttonsim: %s\n", err);
        return EXIT_USAGE;
    }
    std::string here = self_dir();
    if (opt.daemon.empty())
        opt.daemon = here + "/button_daemon";
    if (opt.preload.empty())
        opt.preload = here + "/libbuttonsim.so";
    for (const std::string &f : {opt.daemon, opt.preload})
        if (access(f.c_str(), R_OK) < 0) {
            fprintf(stderr, "buttonsim: %s: %s\n", f.c_str(), strerror(errno));
            return EXIT_USAGE;
        }
    char preload_real[4096];
    if (realpath(opt.preload.c_str(), preload_real))
        opt.preload = preload_real;
    bool real_time = !opt.scripts_dir.empty();
    if (opt.timeout_s <= 0)
        opt.timeout_s = real_time ? double(scn.end_us) / 1e6 + 15 : 120;

    char tmp_template[] = "/tmp/buttonsim.XXXXXX";
    char *tmp = mkdtemp(tmp_template);
    if (!tmp) {
        fprintf(stderr, "buttonsim: cannot make a temporary folder: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    std::string tmp_dir = tmp;
    std::string log_path = opt.keep_log.empty() ? tmp_dir + "/driver.log" : opt.keep_log;
    unlink(log_path.c_str());

    // The run happens in a child so that the folder, and in real time the
    // namespace with its mounts, are gone before the folder is removed.
    pid_t runner = fork();
    if (runner < 0) {
        fprintf(stderr, "buttonsim: fork: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    if (runner > 0) {
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        int status = 0;
        while (waitpid(runner, &status, 0) < 0 && errno == EINTR) {
        }
        nftw(tmp_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        return WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILED;
    }

    if (real_time) {
        int rc = enter_script_namespace(opt.scripts_dir, tmp_dir);
        if (rc != 0)
            _exit(rc);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0) {
        fprintf(stderr, "buttonsim: cannot make a terminal for the service's output: %s\n", strerror(errno));
        _exit(EXIT_FAILED);
    }
    std::string slave_name = ptsname(master);
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || tcgetattr(slave, &tio) < 0) {
        fprintf(stderr, "buttonsim: %s: %s\n", slave_name.c_str(), strerror(errno));
        _exit(EXIT_FAILED);
    }
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    fcntl(master, F_SETFL, O_NONBLOCK);

    int log_fd = open(log_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (log_fd < 0) {
        fprintf(stderr, "buttonsim: %s: %s\n", log_path.c_str(), strerror(errno));
        _exit(EXIT_FAILED);
    }

    std::vector<std::string> cmd;
    if (!opt.emulator.empty())
        cmd = split_words(opt.emulator);
    else if (!opt.wrapper.empty())
        cmd = split_words(opt.wrapper);
    cmd.push_back(opt.daemon);
    int64_t t0_wall = real_wall_us();
    outcome out;
    int64_t started = mono_us();
    out.first = fork();
    if (out.first < 0) {
        fprintf(stderr, "buttonsim: fork: %s\n", strerror(errno));
        _exit(EXIT_FAILED);
    }
    if (out.first == 0) {
        setpgid(0, 0);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(slave, 1);
        // As from init: nothing above the standard descriptors.
        close_range(3, ~0U, 0);
        setenv("BUTTONSIM_SCENARIO", opt.scenario_path.c_str(), 1);
        setenv("BUTTONSIM_LOG", log_path.c_str(), 1);
        setenv("BUTTONSIM_MODE", real_time ? "real" : "virtual", 1);
        setenv("BUTTONSIM_T0_US", std::to_string(t0_wall).c_str(), 1);
        std::string preload = opt.preload;
        if (!opt.emulator.empty()) {
            setenv("QEMU_SET_ENV", ("LD_PRELOAD=" + preload).c_str(), 1);
        } else {
            const char *old = getenv("LD_PRELOAD"); // e.g. a sanitizer's runtime, which must come first
            setenv("LD_PRELOAD", (old && *old ? std::string(old) + ":" + preload : preload).c_str(), 1);
        }
        std::vector<char *> args;
        for (std::string &s : cmd)
            args.push_back(&s[0]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        fprintf(stderr, "buttonsim: %s: %s\n", args[0], strerror(errno));
        _exit(127);
    }
    close(slave);

    log_state st;
    log_reader reader;
    reader.fd = log_fd;
    std::string out_partial;
    bool killed = false;
    auto drain_output = [&]() {
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) {
            out_partial.append(buf, size_t(n));
            size_t nl;
            while ((nl = out_partial.find('\n')) != std::string::npos) {
                std::string line = out_partial.substr(0, nl);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                out.output.push_back(line);
                out_partial.erase(0, nl + 1);
            }
        }
    };
    auto end_everything = [&]() {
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
            drain_output();
            usleep(1000);
        }
    };

    for (;;) {
        drain_output();
        reader.poll(st);
        int status;
        pid_t p;
        while ((p = waitpid(-1, &status, WNOHANG)) > 0) {
            out.statuses[p] = status;
            if (p == out.first)
                out.first_return_us = mono_us() - started;
        }
        bool none_left = p < 0 && errno == ECHILD;
        if (st.ended) {
            killed = true;
            end_everything();
            break;
        }
        if (none_left) {
            reader.poll(st);
            break;
        }
        if (interrupted || mono_us() - started > int64_t(opt.timeout_s * 1e6)) {
            out.timed_out = !interrupted;
            end_everything();
            break;
        }
        pollfd pfd{master, POLLIN, 0};
        poll(&pfd, 1, 2);
    }
    drain_output();
    reader.poll(st);
    if (!out_partial.empty())
        out.output.push_back(out_partial);
    if (!opt.keep_log.empty())
        fprintf(stderr, "buttonsim: the driver's record is in %s\n", opt.keep_log.c_str());

    // The report.
    std::vector<std::string> failures;
    char start_text[40];
    scenario_format_wall(real_time ? t0_wall : scn.start_wall_us, start_text, sizeof start_text);
    printf("scenario %s: %s time, clock at %s, release reported %s, ends at %s\n", opt.scenario_path.c_str(),
           real_time ? "real" : "virtual", start_text, scn.release_once ? "once" : "while up",
           seconds(scn.end_us).c_str());
    if (!st.errors.empty())
        failures.push_back(st.errors);
    if (st.start_pid == 0)
        failures.push_back("the simulated driver was not loaded into " + opt.daemon);

    long service = st.service_pid ? st.service_pid : long(out.first);
    bool detached = service != long(out.first);
    if (detached) {
        auto it = out.statuses.find(out.first);
        std::string how = it == out.statuses.end() ? "did not return" : describe_status(it->second);
        printf("started as pid %ld, which %s after %.1f ms; the service runs as pid %ld\n", long(out.first), how.c_str(),
               out.first_return_us / 1000.0, service);
        if (it == out.statuses.end() || !WIFEXITED(it->second) || WEXITSTATUS(it->second) != 0)
            failures.push_back("the command started " + how + ", not with status 0");
    } else {
        printf("the service runs in the foreground as pid %ld%s\n", service,
               st.forks.empty() ? "" : (", fork() returned " + st.forks[0]).c_str());
    }
    if (st.device_fd >= 0)
        printf("/dev/buttons opened with flags %d as descriptor %ld\n", st.device_flags, st.device_fd);
    else if (st.open_failed)
        printf("/dev/buttons could not be opened\n");
    printf("\n");

    print_timeline(st, opt.quiet);

    // Every pass: one clock reading, the three queries in order, then the sleep.
    int bad_passes = 0;
    for (const pass_record &p : st.passes) {
        bool last = &p == &st.passes.back();
        if (last && st.ended)
            continue;
        std::vector<unsigned long> want = {POWER_REQUEST, RESET_REQUEST, ONE_TOUCH_REQUEST};
        bool fds_ok = std::all_of(p.request_fds.begin(), p.request_fds.end(),
                                  [&](int fd) { return fd == st.device_fd; });
        if (p.requests != want || !fds_ok || p.sleeps != std::vector<long>{EXPECTED_SLEEP_US}) {
            if (bad_passes++ < 5) {
                char buf[160];
                snprintf(buf, sizeof buf, "pass %lu: %zu queries (power, reset, one-touch in order: %s), sleeps %zu%s",
                         p.number, p.requests.size(), p.requests == want ? "yes" : "no", p.sleeps.size(),
                         fds_ok ? "" : ", a query on another descriptor");
                failures.push_back(buf);
            }
        }
    }

    auto service_status = out.statuses.find(service);
    bool service_ended_itself = !killed && service_status != out.statuses.end();
    const scn_expect *expect_exit = nullptr;
    for (int i = 0; i < scn.n_expects; i++)
        if (scn.expects[i].kind == SCN_EXPECT_EXIT)
            expect_exit = &scn.expects[i];
    if (out.timed_out)
        failures.push_back("no end of the scenario after " + std::to_string(int(opt.timeout_s)) +
                           " s of real time; the service was ended");
    if (service_ended_itself) {
        std::string how = describe_status(service_status->second);
        printf("\nthe service %s at %s\n", how.c_str(),
               st.passes.empty() ? "its start" : seconds(st.passes.back().t).c_str());
        if (!expect_exit)
            failures.push_back("the service " + how + " before the scenario ended");
        else if (!WIFEXITED(service_status->second) || WEXITSTATUS(service_status->second) != expect_exit->count)
            failures.push_back(opt.scenario_path + ":" + std::to_string(expect_exit->line) + ": expected exit status " +
                               std::to_string(expect_exit->count) + ", but the service " + how);
    } else if (expect_exit && !out.timed_out) {
        failures.push_back(opt.scenario_path + ":" + std::to_string(expect_exit->line) +
                           ": expected the service to end by itself; it ran until the scenario ended");
    }

    if (!out.output.empty()) {
        printf("\nthe service's standard output:\n");
        for (size_t i = 0; i < out.output.size();) {
            size_t j = i;
            while (j < out.output.size() && out.output[j] == out.output[i])
                j++;
            if (j - i > 1)
                printf("  %s   (%zu lines)\n", out.output[i].c_str(), j - i);
            else
                printf("  %s\n", out.output[i].c_str());
            i = j;
        }
    }

    bool no_more = false;
    int64_t tolerance = int64_t(opt.tolerance_s * 1e6);
    for (int i = 0; i < scn.n_expects; i++) {
        const scn_expect &e = scn.expects[i];
        std::string where = opt.scenario_path + ":" + std::to_string(e.line) + ": ";
        if (e.kind == SCN_EXPECT_NO_MORE) {
            no_more = true;
        } else if (e.kind == SCN_EXPECT_SCRIPT) {
            int64_t from = e.t_from, to = e.t_to;
            if (real_time && e.exact) {
                from -= tolerance;
                to += tolerance;
            }
            bool found = false;
            for (script_run &r : st.runs)
                if (!r.matched && r.cmd == e.text && r.t >= from && r.t <= to) {
                    r.matched = found = true;
                    break;
                }
            if (!found) {
                std::string seen;
                for (const script_run &r : st.runs)
                    if (r.cmd == e.text)
                        seen += " " + seconds(r.t) + (r.matched ? " (matched elsewhere)" : "");
                failures.push_back(where + "expected " + e.text + " at " + seconds(e.t_from) +
                                   (e.exact ? "" : ".." + seconds(e.t_to)) + "; it ran" +
                                   (seen.empty() ? " never" : " at" + seen));
            }
        } else if (e.kind == SCN_EXPECT_LINES) {
            long n = long(std::count(out.output.begin(), out.output.end(), std::string(e.text)));
            if (n != e.count)
                failures.push_back(where + "expected " + std::to_string(e.count) + " lines \"" + e.text +
                                   "\", saw " + std::to_string(n));
        } else if (e.kind == SCN_EXPECT_ENVIRONMENT) {
            if (st.runs.empty())
                failures.push_back(where + "no script ran, so no environment to check");
            for (const script_run &r : st.runs) {
                auto have = env_fields(r.env);
                for (const auto &kv : env_fields(e.text))
                    if (have[kv.first] != kv.second)
                        failures.push_back(where + r.cmd + " at " + seconds(r.t) + " got " + kv.first + "=" +
                                           have[kv.first] + ", not " + kv.second);
            }
        }
    }
    if (no_more)
        for (const script_run &r : st.runs)
            if (!r.matched)
                failures.push_back("unexpected: " + r.cmd + " at " + seconds(r.t) + " (pass " +
                                   std::to_string(r.pass) + ")");

    if (!st.runs.empty() && !opt.quiet) {
        printf("\nwhat the scripts would see: %s\n", st.runs.front().env.c_str());
    }
    printf("\n%zu passes, %zu scripts run\n", st.passes.size(), st.runs.size());
    if (failures.empty()) {
        printf("ok\n");
        _exit(0);
    }
    for (const std::string &f : failures)
        printf("FAILED: %s\n", f.c_str());
    _exit(EXIT_FAILED);
}
