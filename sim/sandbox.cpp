// SPDX-License-Identifier: MIT
// prepare_run: the run's temporary folder, then, in a child that does the
// rest: the private namespace for real scripts, the terminal for the
// service's output, the panel's terminal.
#include "clock.h"
#include "panel.h"
#include "run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

volatile sig_atomic_t interrupted = 0;

namespace {

void on_signal(int)
{
    interrupted = 1;
}

int remove_entry(const char *path, const struct stat *, int, FTW *)
{
    return remove(path);
}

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

} // namespace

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
        static panel live;
        env.pn = &live;
        live.live_path = env.tmp_dir + "/live";
        live.scripts_dir = opt.scripts_dir;
        live.script_output = opt.script_output;
        live.record_path = opt.record_path;
        if (!panel_open(live)) {
            fprintf(stderr, "buttonsim: cannot set up the terminal: %s\n", strerror(errno));
            _exit(EXIT_FAILED);
        }
    }
    env.t0_wall = real_wall_us();
    return GO_ON;
}
