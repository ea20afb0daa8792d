// SPDX-License-Identifier: MIT
// buttonsim: runs button_daemon under the simulated button driver through a
// scenario, prints a timeline of its passes and checks the scenario's
// expectations; or, with --panel, lets a person press the buttons live.
//
// A run goes through these stages, in this order:
//   read_command_line   the options and the scenario
//   prepare_run         a temporary folder; then, in a child that does the
//                       rest: the private namespace for real scripts, the
//                       terminal for the service's output, the panel's
//                       terminal
//   start_service       button_daemon under the driver, as from init
//   follow_service      the driver's record and the service's output, to the
//                       scenario's end (or the panel's q)
//   end_every_process   the service, its scripts, anything they started
//   judge_run           the timeline and every expectation (the panel: its
//                       summary and the recorded session)
#include "panel.h"
#include "run_picture.h"
#include "run_record.h"
#include "scenario.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <ftw.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int GO_ON = -1;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_NAMESPACE = 77;
constexpr const char SCRIPT_DIR[] = "/etc/sysconfig/system-script";
constexpr long EXPECTED_SLEEP_US = 500000;
constexpr int EXPECTED_OPEN_FLAGS = O_RDWR;
constexpr const char DEFAULT_SCRIPT_OUTPUT[] = "buttonsim-scripts.log";

scenario scn;

struct options {
    std::string scenario_path;
    std::string daemon;
    std::string preload;
    std::string emulator;
    std::string wrapper;
    std::string scripts_dir;
    std::string keep_log;
    std::string record_path;
    std::string script_output;
    std::string vcd_path;
    std::string svg_path;
    std::string svg_if_failed;
    std::string replay_with; // the command that replays a recording, from the folder buttonsim runs in
    bool quiet = false;
    bool panel = false;
    bool real_time = false;
    double timeout_s = 0;
    double tolerance_s = 0.25;
};

// What the run's child is given by prepare_run.
struct run_env {
    std::string tmp_dir;
    std::string log_path;
    int master = -1; // the service's standard output, read here
    int slave = -1;  // kept open here too: with no slave open the master hangs up, and poll never waits
    log_reader reader; // the driver's record
    int64_t t0_wall = 0;
    std::string script_output; // real scripts' standard output and error
    off_t script_output_from = 0;
    panel pn;
};

struct outcome {
    std::map<long, int> statuses; // pid -> wait status
    std::vector<std::string> output;
    std::string output_partial;
    bool timed_out = false;
    bool killed = false;
    int64_t started = 0;
    int64_t first_return_us = -1;
    pid_t first = 0;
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
            "       buttonsim --panel [--scripts DIR] [--record FILE] [--daemon PATH]\n"
            "  --daemon PATH     the button_daemon to run (default: beside buttonsim)\n"
            "  --preload PATH    the simulated driver (default: libbuttonsim.so beside buttonsim)\n"
            "  --emulator CMD    run the daemon under CMD, e.g. \"qemu-arm -L /usr/arm-linux-gnueabihf\"\n"
            "  --wrapper CMD     run the daemon under CMD on this machine, e.g. \"valgrind -q\"\n"
            "  --scripts DIR     real time: the daemon runs the scripts of DIR at their real paths,\n"
            "                    in a private mount namespace (the host's /etc is never touched)\n"
            "  --quiet           print events, scripts and the verdict only, not every pass\n"
            "  --timeout SEC     give up after SEC seconds of real time\n"
            "  --tolerance SEC   real time: how far from an expected instant a script may start (0.25)\n"
            "  --log FILE        keep the driver's record in FILE\n"
            "  --panel           press the buttons live from the keyboard (p, r, o; q ends)\n"
            "  --record FILE     panel: write the session as a scenario file when it ends\n"
            "  --vcd FILE        write the run as a waveform (VCD: GTKWave, PulseView)\n"
            "  --svg FILE        write the run as a timing diagram (SVG)\n"
            "  --svg-if-failed FILE  the same, only when the run fails, and name it\n"
            "  --script-output FILE  with --scripts: append the scripts' standard output and error\n"
            "                    to FILE (the panel's default: %s in the current folder;\n"
            "                    a scenario run shows them after its timeline)\n",
            DEFAULT_SCRIPT_OUTPUT);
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

std::string absolute(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

int64_t real_wall_us()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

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

// The detached service, or the started process itself when it did not detach.
long service_pid(const log_state &st, const outcome &out)
{
    return st.service_pid ? st.service_pid : long(out.first);
}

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

// A script's line in the timeline and in the panel's summary.
void print_script_run(const char *indent, const script_run &r)
{
    std::string trouble = script_trouble(r);
    printf("%s%10s  => %s   (pass %lu)%s\n", indent, seconds(r.t).c_str(), r.cmd.c_str(), r.pass,
           trouble.empty() ? "" : ("   " + trouble).c_str());
}

constexpr const char *SCRIPT_NAMES[] = {"shutdown_led_action", "shutdown", "reset", "one_touch_button"};

// A folder of real scripts holds at least one of the four; the ones it
// lacks are named, since the service will find nothing there to run.
int check_scripts_dir(const std::string &dir)
{
    struct stat st{};
    if (stat(dir.c_str(), &st) < 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "buttonsim: --scripts %s: %s\n", dir.c_str(),
                S_ISDIR(st.st_mode) ? strerror(errno) : "not a folder");
        return EXIT_USAGE;
    }
    std::string missing;
    size_t n_missing = 0;
    for (const char *name : SCRIPT_NAMES)
        if (access((dir + "/" + name).c_str(), F_OK) < 0)
            missing += std::string(n_missing++ ? ", " : "") + name;
    if (n_missing == std::size(SCRIPT_NAMES)) {
        fprintf(stderr, "buttonsim: --scripts %s holds none of the scripts the service runs: %s\n", dir.c_str(),
                missing.c_str());
        return EXIT_USAGE;
    }
    if (!missing.empty()) {
        printf("buttonsim: %s holds no %s: a hold that runs one of them fails with exit 127, not found\n", dir.c_str(),
               missing.c_str());
        fflush(stdout); // before the run's fork
    }
    return GO_ON;
}

// ---- read_command_line

int parse_options(int argc, char **argv, options &opt)
{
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
        else if (a == "--record")
            opt.record_path = value();
        else if (a == "--script-output")
            opt.script_output = value();
        else if (a == "--vcd")
            opt.vcd_path = value();
        else if (a == "--svg")
            opt.svg_path = value();
        else if (a == "--svg-if-failed")
            opt.svg_if_failed = value();
        else if (a == "--timeout")
            opt.timeout_s = atof(value().c_str());
        else if (a == "--tolerance")
            opt.tolerance_s = atof(value().c_str());
        else if (a == "--quiet")
            opt.quiet = true;
        else if (a == "--panel")
            opt.panel = true;
        else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            fprintf(stderr, "buttonsim: unknown option %s\n", a.c_str());
            usage();
            return EXIT_USAGE;
        } else if (opt.scenario_path.empty()) {
            opt.scenario_path = a;
        } else {
            usage();
            return EXIT_USAGE;
        }
    }
    if (!opt.panel && !opt.record_path.empty()) {
        fprintf(stderr, "buttonsim: --record needs --panel: it records a session pressed by hand\n");
        return EXIT_USAGE;
    }
    if (!opt.script_output.empty() && opt.scripts_dir.empty()) {
        fprintf(stderr, "buttonsim: --script-output needs --scripts: only real scripts write output\n");
        return EXIT_USAGE;
    }
    bool scenario_wanted = !opt.panel;
    if (opt.scenario_path.empty() == scenario_wanted) {
        usage();
        return EXIT_USAGE;
    }
    return GO_ON;
}

int read_command_line(int argc, char **argv, options &opt)
{
    int rc = parse_options(argc, argv, opt);
    if (rc != GO_ON)
        return rc;
    if (opt.panel) {
        scn.end_us = INT64_MAX; // until the person ends it
    } else {
        char err[512];
        if (scenario_load(opt.scenario_path.c_str(), &scn, err, sizeof err) < 0) {
            fprintf(stderr, "buttonsim: %s\n", err);
            return EXIT_USAGE;
        }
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
    if (!opt.scripts_dir.empty() && (rc = check_scripts_dir(opt.scripts_dir)) != GO_ON)
        return rc;
    opt.real_time = opt.panel || !opt.scripts_dir.empty();
    if (opt.timeout_s <= 0 && !opt.panel)
        opt.timeout_s = opt.real_time ? double(scn.end_us) / 1e6 + 15 : 120;
    // The panel keeps the scripts' output in a file by default; a scenario
    // run shows it after the timeline, and keeps it only where asked.
    if (opt.panel && !opt.scripts_dir.empty() && opt.script_output.empty())
        opt.script_output = DEFAULT_SCRIPT_OUTPUT;
    // Absolute: the service, and the driver in it, work from "/".
    opt.script_output = absolute(opt.script_output);
    opt.keep_log = absolute(opt.keep_log);
    opt.record_path = absolute(opt.record_path);
    opt.vcd_path = absolute(opt.vcd_path);
    opt.svg_path = absolute(opt.svg_path);
    opt.svg_if_failed = absolute(opt.svg_if_failed);
    // A file that cannot be written stops the run before it starts.
    std::string err;
    for (const std::string &f : {opt.script_output, opt.keep_log, opt.vcd_path, opt.svg_path})
        if (!f.empty() && !create_output_file(f, err)) {
            fprintf(stderr, "buttonsim: %s\n", err.c_str());
            return EXIT_USAGE;
        }
    if (!opt.svg_if_failed.empty()) {
        bool there = access(opt.svg_if_failed.c_str(), F_OK) == 0;
        if (!create_output_file(opt.svg_if_failed, err)) {
            fprintf(stderr, "buttonsim: %s\n", err.c_str());
            return EXIT_USAGE;
        }
        if (!there)
            unlink(opt.svg_if_failed.c_str());
    }
    // tools/demo says how it was called; nothing of it reaches the service.
    const char *replay = getenv("BUTTONSIM_REPLAY_WITH");
    opt.replay_with = replay && *replay ? replay : here + "/buttonsim";
    unsetenv("BUTTONSIM_REPLAY_WITH");
    return GO_ON;
}

// ---- prepare_run

// A private mount namespace in which /etc is an overlay whose script folder
// shows the files of dir. As root, or as the root of a new user namespace.
int enter_user_namespace()
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) == 0)
        return 0;
    int first_errno = errno;
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) < 0) {
        fprintf(stderr,
                "buttonsim: cannot make a private mount namespace (%s; as a user namespace: %s);"
                " run as root, or allow unprivileged user namespaces\n",
                strerror(first_errno), strerror(errno));
        return EXIT_NO_NAMESPACE;
    }
    auto write_file = [](const char *path, const char *text) {
        int fd = open(path, O_WRONLY | O_CLOEXEC);
        bool ok = fd >= 0 && write(fd, text, strlen(text)) == ssize_t(strlen(text));
        if (fd >= 0)
            close(fd);
        return ok;
    };
    char map[64];
    snprintf(map, sizeof map, "0 %u 1", unsigned(uid));
    bool ok = write_file("/proc/self/uid_map", map);
    ok = write_file("/proc/self/setgroups", "deny") && ok;
    snprintf(map, sizeof map, "0 %u 1", unsigned(gid));
    ok = write_file("/proc/self/gid_map", map) && ok;
    if (!ok) {
        fprintf(stderr, "buttonsim: cannot map the user into its namespace: %s\n", strerror(errno));
        return EXIT_NO_NAMESPACE;
    }
    return 0;
}

int enter_script_namespace(const std::string &dir, const std::string &tmp)
{
    char real_dir[4096];
    if (!realpath(dir.c_str(), real_dir)) {
        fprintf(stderr, "buttonsim: %s: %s\n", dir.c_str(), strerror(errno));
        return EXIT_USAGE;
    }
    int rc = enter_user_namespace();
    if (rc != 0)
        return rc;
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

// The service's standard output goes to a terminal of ours, so that in the
// foreground its lines arrive as they are written.
int open_service_terminal(run_env &env)
{
    env.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (env.master < 0 || grantpt(env.master) < 0 || unlockpt(env.master) < 0) {
        fprintf(stderr, "buttonsim: cannot make a terminal for the service's output: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    std::string slave_name = ptsname(env.master);
    env.slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (env.slave < 0 || tcgetattr(env.slave, &tio) < 0) {
        fprintf(stderr, "buttonsim: %s: %s\n", slave_name.c_str(), strerror(errno));
        return EXIT_FAILED;
    }
    cfmakeraw(&tio);
    tcsetattr(env.slave, TCSANOW, &tio);
    fcntl(env.master, F_SETFL, O_NONBLOCK);
    return GO_ON;
}

// In the parent: waits for the run's child, then removes the folder and,
// should the child have died with the panel open, puts the terminal back.
int wait_for_run(pid_t runner, const run_env &env, bool panel, const termios *saved)
{
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    int status = 0;
    while (waitpid(runner, &status, 0) < 0 && errno == EINTR) {
    }
    nftw(env.tmp_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (panel && saved && !WIFEXITED(status)) {
        fputs("\x1b[?25h\x1b[?1049l", stdout);
        fflush(stdout);
        tcsetattr(STDIN_FILENO, TCSANOW, saved);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILED;
}

// Returns GO_ON in the child that carries out the run, and the run's exit
// status in the parent.
int prepare_run(const options &opt, run_env &env)
{
    std::string why;
    if (opt.panel && !panel_terminal_fits(why)) {
        fprintf(stderr, "buttonsim: %s\n", why.c_str());
        return EXIT_USAGE;
    }
    char tmp_template[] = "/tmp/buttonsim.XXXXXX";
    if (!mkdtemp(tmp_template)) {
        fprintf(stderr, "buttonsim: cannot make a temporary folder: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    env.tmp_dir = tmp_template;
    env.log_path = opt.keep_log.empty() ? env.tmp_dir + "/driver.log" : opt.keep_log;
    unlink(env.log_path.c_str());
    if (!opt.scripts_dir.empty()) {
        env.script_output = opt.script_output.empty() ? env.tmp_dir + "/scripts.log" : opt.script_output;
        struct stat st{};
        std::string err;
        if (!create_output_file(env.script_output, err) || stat(env.script_output.c_str(), &st) < 0) {
            fprintf(stderr, "buttonsim: %s\n", err.c_str());
            return EXIT_FAILED;
        }
        env.script_output_from = st.st_size;
    }
    termios saved{};
    bool have_saved = opt.panel && tcgetattr(STDIN_FILENO, &saved) == 0;

    // The run happens in a child so that the folder, and in real time the
    // namespace with its mounts, are gone before the folder is removed.
    pid_t runner = fork();
    if (runner < 0) {
        fprintf(stderr, "buttonsim: fork: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    if (runner > 0)
        return wait_for_run(runner, env, opt.panel, have_saved ? &saved : nullptr);

    if (!opt.scripts_dir.empty()) {
        int rc = enter_script_namespace(opt.scripts_dir, env.tmp_dir);
        if (rc != 0)
            _exit(rc);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Also when the terminal goes away: nothing of the run may outlive it.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    setvbuf(stdout, nullptr, opt.panel ? _IOFBF : _IOLBF, opt.panel ? 1 << 16 : 0);
    if (open_service_terminal(env) != GO_ON)
        _exit(EXIT_FAILED);
    env.reader.fd = open(env.log_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (env.reader.fd >= 0)
        fchmod(env.reader.fd, 0644);
    if (env.reader.fd < 0) {
        fprintf(stderr, "buttonsim: %s: %s\n", env.log_path.c_str(), strerror(errno));
        _exit(EXIT_FAILED);
    }
    if (opt.panel) {
        env.pn.live_path = env.tmp_dir + "/live";
        env.pn.scripts_dir = opt.scripts_dir;
        env.pn.script_output = opt.script_output;
        env.pn.record_path = opt.record_path;
        if (!panel_open(env.pn)) {
            fprintf(stderr, "buttonsim: cannot set up the terminal: %s\n", strerror(errno));
            _exit(EXIT_FAILED);
        }
    }
    env.t0_wall = real_wall_us();
    return GO_ON;
}

// ---- start_service

void set_driver_environment(const options &opt, const run_env &env)
{
    if (!opt.panel)
        setenv("BUTTONSIM_SCENARIO", opt.scenario_path.c_str(), 1);
    setenv("BUTTONSIM_LOG", env.log_path.c_str(), 1);
    setenv("BUTTONSIM_MODE", opt.real_time ? "real" : "virtual", 1);
    setenv("BUTTONSIM_T0_US", std::to_string(env.t0_wall).c_str(), 1);
    if (opt.panel) {
        setenv("BUTTONSIM_LIVE", env.pn.live_path.c_str(), 1);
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

int start_service(const options &opt, const run_env &env, outcome &out)
{
    std::vector<std::string> cmd;
    if (!opt.emulator.empty())
        cmd = split_words(opt.emulator);
    else if (!opt.wrapper.empty())
        cmd = split_words(opt.wrapper);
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

// ---- follow_service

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
            panel_keys(env.pn);
            panel_draw(env.pn, st, out.output, false);
        }
        if (st.ended || env.pn.quit) {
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

// ---- end_every_process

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

// ---- judge_run

void print_timeline(const log_state &st, bool quiet)
{
    if (!quiet)
        printf("%4s  %10s  %4s  %5s  %5s  %9s\n", "pass", "time", "tick", "power", "reset", "one-touch");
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
        if (!quiet)
            printf("%4lu  %10s  %4d  %5s  %5s  %9s\n", p.number, seconds(p.t).c_str(), p.tick, p.states[0].c_str(),
                   p.states[1].c_str(), p.states[2].c_str());
        for (size_t i : p.runs)
            print_script_run("      ", st.runs[i]);
    }
}

// Real scripts that did not run, or failed: each named, with what happened.
void check_script_statuses(const log_state &st, std::vector<std::string> &failures)
{
    for (const script_run &r : st.runs) {
        std::string trouble = script_trouble(r);
        if (!trouble.empty())
            failures.push_back(r.cmd + " at " + seconds(r.t) + " (pass " + std::to_string(r.pass) + "): " + trouble);
    }
}

// The command that started the service returned 0 at once, as from init.
void check_start(const log_state &st, const outcome &out, std::vector<std::string> &failures)
{
    if (service_pid(st, out) == long(out.first))
        return;
    auto it = out.statuses.find(out.first);
    if (it == out.statuses.end() || !WIFEXITED(it->second) || WEXITSTATUS(it->second) != 0)
        failures.push_back("the command started " +
                           (it == out.statuses.end() ? "did not return" : describe_status(it->second)) +
                           ", not with status 0");
}

void print_header(const options &opt, const run_env &env, const log_state &st, const outcome &out)
{
    char start_text[40];
    scenario_format_wall(opt.real_time ? env.t0_wall : scn.start_wall_us, start_text, sizeof start_text);
    printf("scenario %s: %s time, clock at %s, ends at %s; release reported %s\n", opt.scenario_path.c_str(),
           opt.real_time ? "real" : "virtual", start_text, seconds(scn.end_us).c_str(),
           scn.release_once ? "once, then 0, as the kernel module does (the line 'release reported while up' "
                              "reports 3 for as long as the button is up)"
                            : "while up, the default (the line 'release reported once' reports 3 once, then 0, "
                              "as the kernel module does)");
    long service = service_pid(st, out);
    if (service != long(out.first)) {
        auto it = out.statuses.find(out.first);
        std::string how = it == out.statuses.end() ? "did not return" : describe_status(it->second);
        printf("started as pid %ld, which %s after %.1f ms; the service runs as pid %ld\n", long(out.first), how.c_str(),
               out.first_return_us / 1000.0, service);
    } else {
        printf("the service runs in the foreground as pid %ld%s\n", service,
               st.forks.empty() ? "" : (", fork() returned " + st.forks[0]).c_str());
    }
    if (st.device_fd >= 0)
        printf("/dev/buttons opened with flags %d as descriptor %ld\n", st.device_flags, st.device_fd);
    else if (st.open_failed)
        printf("/dev/buttons could not be opened\n");
    printf("\n");
}

// What every run must show, whatever its scenario: the device opened once,
// read-write, and kept; every pass one clock reading, the three queries in
// order on the device, then the sleep.
void check_the_service_works(const log_state &st, std::vector<std::string> &failures)
{
    if (st.device_opens != 1)
        failures.push_back("/dev/buttons was opened " + std::to_string(st.device_opens) + " times, not once");
    if (st.device_opens > 0 && st.device_flags != EXPECTED_OPEN_FLAGS)
        failures.push_back("/dev/buttons was opened with flags " + std::to_string(st.device_flags) +
                           ", not read-write alone (" + std::to_string(EXPECTED_OPEN_FLAGS) + ")");
    if (!st.device_fd_reused.empty())
        failures.push_back("the device's descriptor " + std::to_string(st.device_fd) + " was given to " +
                           st.device_fd_reused);
    int bad_passes = 0;
    std::vector<unsigned long> want = {POWER_REQUEST, RESET_REQUEST, ONE_TOUCH_REQUEST};
    for (const pass_record &p : st.passes) {
        if (&p == &st.passes.back() && st.ended)
            continue;
        bool fds_ok = std::all_of(p.request_fds.begin(), p.request_fds.end(),
                                  [&](int fd) { return fd == st.device_fd; });
        if (p.requests == want && fds_ok && p.sleeps == std::vector<long>{EXPECTED_SLEEP_US})
            continue;
        if (bad_passes++ < 5) {
            char buf[160];
            snprintf(buf, sizeof buf, "pass %lu: %zu queries (power, reset, one-touch in order: %s), sleeps %zu%s",
                     p.number, p.requests.size(), p.requests == want ? "yes" : "no", p.sleeps.size(),
                     fds_ok ? "" : ", a query on another descriptor");
            failures.push_back(buf);
        }
    }
}

void check_exit(const options &opt, const log_state &st, const outcome &out, std::vector<std::string> &failures)
{
    long service = service_pid(st, out);
    auto service_status = out.statuses.find(service);
    bool ended_itself = !out.killed && service_status != out.statuses.end();
    const scn_expect *expect_exit = nullptr;
    for (int i = 0; i < scn.n_expects; i++)
        if (scn.expects[i].kind == SCN_EXPECT_EXIT)
            expect_exit = &scn.expects[i];
    if (out.timed_out)
        failures.push_back("no end of the scenario after " + std::to_string(int(opt.timeout_s)) +
                           " s of real time; the service was ended");
    if (ended_itself) {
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
}

void print_output(const outcome &out)
{
    if (out.output.empty())
        return;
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

// Real scripts' standard output and error, as they wrote it in this run.
void print_script_output(const options &opt, const run_env &env)
{
    if (env.script_output.empty())
        return;
    FILE *f = fopen(env.script_output.c_str(), "r");
    if (!f)
        return;
    fseeko(f, env.script_output_from, SEEK_SET);
    char line[1024];
    bool any = false;
    while (fgets(line, sizeof line, f)) {
        if (!any)
            printf("\nthe scripts' output (standard output and error):\n");
        any = true;
        printf("  %s%s", line, strchr(line, '\n') ? "" : "\n");
    }
    fclose(f);
    if (!opt.script_output.empty())
        printf("\nbuttonsim: the scripts' output is kept in %s\n", opt.script_output.c_str());
}

void check_script_expectation(const options &opt, const scn_expect &e, log_state &st,
                              std::vector<std::string> &failures, std::vector<verdict> &verdicts)
{
    int64_t from = e.t_from, to = e.t_to;
    if (opt.real_time && e.exact) {
        from -= int64_t(opt.tolerance_s * 1e6);
        to += int64_t(opt.tolerance_s * 1e6);
    }
    verdict v;
    v.line = e.line;
    v.text = e.text;
    v.is_script = true;
    v.from = e.t_from;
    v.to = e.t_to;
    for (script_run &r : st.runs)
        if (!r.matched && r.cmd == e.text && r.t >= from && r.t <= to) {
            r.matched = true;
            v.ok = true;
            v.at = r.t;
            verdicts.push_back(v);
            return;
        }
    std::string seen;
    for (const script_run &r : st.runs)
        if (r.cmd == e.text) {
            seen += " " + seconds(r.t) + (r.matched ? " (matched elsewhere)" : "");
            if (v.at < 0 && !r.matched)
                v.at = r.t;
        }
    verdicts.push_back(v);
    failures.push_back(opt.scenario_path + ":" + std::to_string(e.line) + ": expected " + e.text + " at " +
                       seconds(e.t_from) + (e.exact ? "" : ".." + seconds(e.t_to)) + "; it ran" +
                       (seen.empty() ? " never" : " at" + seen));
}

void check_expectations(const options &opt, log_state &st, const outcome &out, std::vector<std::string> &failures,
                        std::vector<verdict> &verdicts)
{
    bool no_more = false;
    for (int i = 0; i < scn.n_expects; i++) {
        const scn_expect &e = scn.expects[i];
        std::string where = opt.scenario_path + ":" + std::to_string(e.line) + ": ";
        size_t before = failures.size();
        verdict v;
        v.line = e.line;
        if (e.kind == SCN_EXPECT_NO_MORE) {
            no_more = true;
            continue;
        } else if (e.kind == SCN_EXPECT_SCRIPT) {
            check_script_expectation(opt, e, st, failures, verdicts);
            continue;
        } else if (e.kind == SCN_EXPECT_LINES) {
            long n = long(std::count(out.output.begin(), out.output.end(), std::string(e.text)));
            v.text = std::to_string(e.count) + " lines \"" + e.text + "\"";
            if (n != e.count)
                failures.push_back(where + "expected " + std::to_string(e.count) + " lines \"" + e.text +
                                   "\", saw " + std::to_string(n));
        } else if (e.kind == SCN_EXPECT_ENVIRONMENT) {
            v.text = std::string("environment ") + e.text;
            if (st.runs.empty())
                failures.push_back(where + "no script ran, so no environment to check");
            for (const script_run &r : st.runs) {
                auto have = env_fields(r.env);
                for (const auto &kv : env_fields(e.text))
                    if (have[kv.first] != kv.second)
                        failures.push_back(where + r.cmd + " at " + seconds(r.t) + " got " + kv.first + "=" +
                                           have[kv.first] + ", not " + kv.second);
            }
        } else {
            continue; // the exit status: check_exit's
        }
        v.ok = failures.size() == before;
        verdicts.push_back(v);
    }
    if (no_more)
        for (const script_run &r : st.runs)
            if (!r.matched) {
                failures.push_back("unexpected: " + r.cmd + " at " + seconds(r.t) + " (pass " +
                                   std::to_string(r.pass) + ")");
                verdict v;
                v.text = r.cmd;
                v.is_script = true;
                v.from = v.to = v.at = r.t;
                verdicts.push_back(v);
            }
}

// The run's last instant: the scenario's end, or what the record reached.
int64_t run_end(const log_state &st)
{
    int64_t end = st.passes.empty() ? 0 : st.passes.back().t;
    for (const script_run &r : st.runs)
        end = std::max(end, r.done ? r.end_t : r.t);
    return st.ended && scn.end_us < INT64_MAX ? std::max(end, scn.end_us) : end;
}

// The pictures asked for; false, with the reason printed, when one could
// not be written.
bool write_pictures(const options &opt, const run_picture &pic, bool failed)
{
    std::string err;
    bool ok = true;
    if (!opt.vcd_path.empty() && !write_vcd(opt.vcd_path, pic, err)) {
        fprintf(stderr, "buttonsim: %s\n", err.c_str());
        ok = false;
    }
    if (!opt.svg_path.empty() && !write_svg(opt.svg_path, pic, err)) {
        fprintf(stderr, "buttonsim: %s\n", err.c_str());
        ok = false;
    }
    if (failed && !opt.svg_if_failed.empty()) {
        if (write_svg(opt.svg_if_failed, pic, err)) {
            printf("the run's picture: %s\n", opt.svg_if_failed.c_str());
        } else {
            fprintf(stderr, "buttonsim: %s\n", err.c_str());
            ok = false;
        }
    }
    return ok;
}

int judge_run(const options &opt, const run_env &env, log_state &st, const outcome &out)
{
    std::vector<std::string> failures;
    if (!opt.keep_log.empty())
        fprintf(stderr, "buttonsim: the driver's record is in %s\n", opt.keep_log.c_str());
    if (!opt.quiet)
        print_header(opt, env, st, out);
    check_start(st, out, failures);
    if (!st.errors.empty())
        failures.push_back(st.errors);
    if (st.start_pid == 0)
        failures.push_back("the simulated driver was not loaded into " + opt.daemon);
    print_timeline(st, opt.quiet);
    check_the_service_works(st, failures);
    check_exit(opt, st, out, failures);
    print_output(out);
    print_script_output(opt, env);
    std::vector<verdict> verdicts;
    check_expectations(opt, st, out, failures, verdicts);
    check_script_statuses(st, failures);
    if (!st.runs.empty() && !opt.quiet)
        printf("\nwhat the scripts would see: %s\n", st.runs.front().env.c_str());
    std::string counts = count_of(st.passes.size(), "pass", "passes") + ", " +
                         count_of(st.runs.size(), "script run", "scripts run");
    printf("\n%s\n", counts.c_str());
    run_picture pic;
    pic.title = opt.scenario_path.substr(opt.scenario_path.rfind('/') + 1) + ": " + counts;
    pic.scn = &scn;
    pic.st = &st;
    pic.presses = scenario_presses(scn);
    pic.verdicts = verdicts;
    pic.end = run_end(st);
    pic.failed = !failures.empty();
    bool pictures = write_pictures(opt, pic, pic.failed);
    if (failures.empty()) {
        printf("ok\n");
        return pictures ? 0 : EXIT_FAILED;
    }
    for (const std::string &f : failures)
        printf("FAILED: %s\n", f.c_str());
    return EXIT_FAILED;
}

// The panel's end: the terminal back, what ran, and the recorded session.
int close_panel(const options &opt, run_env &env, const log_state &st)
{
    panel_close(env.pn);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("buttonsim: %s, %s\n", count_of(st.passes.size(), "pass", "passes").c_str(),
           count_of(st.runs.size(), "script run", "scripts run").c_str());
    std::vector<std::string> failures;
    for (const script_run &r : st.runs)
        print_script_run("  ", r);
    check_script_statuses(st, failures);
    if (!opt.script_output.empty())
        printf("buttonsim: the scripts' output is in %s\n", opt.script_output.c_str());
    run_picture pic;
    pic.title = "panel session: " + count_of(st.passes.size(), "pass", "passes") + ", " +
                count_of(st.runs.size(), "script run", "scripts run");
    pic.scn = &scn;
    pic.st = &st;
    pic.presses = env.pn.edges;
    pic.end = run_end(st);
    pic.failed = !failures.empty();
    if (!write_pictures(opt, pic, pic.failed))
        failures.push_back("a picture of the session could not be written");
    if (!opt.record_path.empty()) {
        std::string err;
        if (!write_recording(opt.record_path, st, err)) {
            fprintf(stderr, "buttonsim: %s\n", err.c_str());
            return EXIT_FAILED;
        }
        printf("buttonsim: the session is in %s; replay it with: %s %s\n", opt.record_path.c_str(),
               opt.replay_with.c_str(), opt.record_path.c_str());
    }
    for (const std::string &f : failures)
        printf("FAILED: %s\n", f.c_str());
    return failures.empty() ? 0 : EXIT_FAILED;
}

} // namespace

int main(int argc, char **argv)
{
    options opt;
    int rc = read_command_line(argc, argv, opt);
    if (rc != GO_ON)
        return rc;
    run_env env;
    rc = prepare_run(opt, env);
    if (rc != GO_ON)
        return rc; // the parent, once the run is over
    outcome out;
    rc = start_service(opt, env, out);
    if (rc != GO_ON)
        _exit(rc);
    log_state st;
    follow_service(opt, env, st, out);
    end_every_process(env, st, out);
    drain_output(env, out);
    env.reader.poll(st);
    if (!out.output_partial.empty())
        out.output.push_back(out.output_partial);
    _exit(opt.panel ? close_panel(opt, env, st) : judge_run(opt, env, st, out));
}
