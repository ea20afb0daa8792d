// SPDX-License-Identifier: MIT
// What the stages of a buttonsim run share (sim/buttonsim.cpp lists them):
// the options, what the run's child is given, what became of the processes,
// and the stages themselves.
#pragma once

#include "run_record.h"
#include "scenario.h"

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

constexpr int GO_ON = -1;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_NAMESPACE = 77;
constexpr const char SCRIPT_DIR[] = "/etc/sysconfig/system-script";
constexpr long EXPECTED_SLEEP_US = 500000;
constexpr int EXPECTED_OPEN_FLAGS = O_RDWR;
constexpr const char DEFAULT_SCRIPT_OUTPUT[] = "buttonsim-scripts.log";

struct panel;

extern scenario scn;
// Set by SIGINT, SIGTERM and SIGHUP in the run's child.
extern volatile sig_atomic_t interrupted;

struct options {
    std::string scenario_path;
    std::string daemon;
    std::string preload;
    std::string emulator;
    std::string wrapper;
    std::string foreground; // a supervisor's foreground command, given the daemon's path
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
    double tolerance_s = -1; // real time: from the passes' lateness unless given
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
    panel *pn = nullptr; // with --panel: the live panel (sandbox.cpp's)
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
    // --foreground: the command's stop at the scenario's end (SIGTERM to it
    // alone, as a supervisor stops it), what it exited with and after how
    // long, and what of the service it left.
    bool stopped = false;
    int stop_status = -1;
    int64_t stop_us = -1;
    std::string left_after_stop;
};

// read_command_line (buttonsim.cpp): GO_ON, or the exit status.
int read_command_line(int argc, char **argv, options &opt);
// prepare_run (sandbox.cpp): GO_ON in the child that carries out the run,
// and the run's exit status in the parent.
int prepare_run(const options &opt, run_env &env);
// start_service, follow_service, end_every_process (service.cpp).
int start_service(const options &opt, const run_env &env, outcome &out);
void follow_service(const options &opt, run_env &env, log_state &st, outcome &out);
void stop_foreground(const log_state &st, outcome &out);
void end_every_process(const run_env &env, const log_state &st, outcome &out);
void drain_output(const run_env &env, outcome &out);
// judge_run and close_panel (judge.cpp): the run's exit status.
int judge_run(const options &opt, const run_env &env, log_state &st, const outcome &out);
int close_panel(const options &opt, run_env &env, const log_state &st);

// Shared helpers.
std::vector<std::string> split_words(const std::string &s);
long service_pid(const log_state &st, const outcome &out);
