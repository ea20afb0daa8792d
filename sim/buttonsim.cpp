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
//   stop_foreground     with --foreground: its command stopped as a supervisor
//                       stops it
//   end_every_process   the service, its scripts, anything they started
//   judge_run           the timeline and every expectation (the panel: its
//                       summary and the recorded session)
// Each stage's file: buttonsim.cpp (this: main and the command line),
// sandbox.cpp, service.cpp, judge.cpp; run.h is what they share.
#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

scenario scn;

namespace {

void usage()
{
    fprintf(stderr,
            "usage: buttonsim [options] SCENARIO\n"
            "       buttonsim --panel [--scripts DIR] [--record FILE] [--daemon PATH]\n"
            "  --daemon PATH     the button_daemon to run (default: beside buttonsim)\n"
            "  --preload PATH    the simulated driver (default: libbuttonsim.so beside buttonsim)\n"
            "  --emulator CMD    run the daemon under CMD, e.g. \"qemu-arm -L /usr/arm-linux-gnueabihf\"\n"
            "  --wrapper CMD     run the daemon under CMD on this machine, e.g. \"valgrind -q\"\n"
            "  --foreground CMD  start the daemon with CMD DAEMON, a supervisor's foreground command\n"
            "                    that lives as long as the service (button_daemon_foreground), and\n"
            "                    stop it at the end with SIGTERM: it must leave nothing of the service\n"
            "  --scripts DIR     real time: the daemon runs the scripts of DIR at their real paths,\n"
            "                    in a private mount namespace (the host's /etc is never touched)\n"
            "  --quiet           print events, scripts and the verdict only, not every pass\n"
            "  --timeout SEC     give up after SEC seconds of real time\n"
            "  --tolerance SEC   real time: how much later than its window a script may start\n"
            "                    (default: as late as the passes ran, measured)\n"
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
        else if (a == "--foreground")
            opt.foreground = value();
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

} // namespace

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
    if (!opt.foreground.empty())
        stop_foreground(st, out);
    end_every_process(env, st, out);
    drain_output(env, out);
    env.reader.poll(st);
    if (!out.output_partial.empty())
        out.output.push_back(out.output_partial);
    _exit(opt.panel ? close_panel(opt, env, st) : judge_run(opt, env, st, out));
}
