// SPDX-License-Identifier: MIT
// What the simulated driver recorded of one run, read as the run goes: the
// passes with their queries and sleeps, the scripts, the device's open.
#pragma once

#include "buttons_uapi.h"
#include "scenario.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned long POWER_REQUEST = BUTTONS_REQ_POWER;
constexpr unsigned long RESET_REQUEST = BUTTONS_REQ_RESET;
constexpr unsigned long ONE_TOUCH_REQUEST = BUTTONS_REQ_ONE_TOUCH;

struct script_run {
    long pid;
    unsigned long pass;
    int64_t t;
    int64_t wall;
    std::string cmd;
    std::string env;
    bool matched = false;  // an expectation's window holds it
    bool reported = false; // a failed expectation names it as its script's run
    bool done = false; // the script has ended, at end_t, with this status from system()
    int status = 0;
    int64_t end_t = 0;
};

struct pass_record {
    unsigned long number = 0;
    long pid = 0;
    int64_t t = 0;
    int64_t wall = 0;
    int tick = 0; // as the service works it out from the clock readings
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
    int device_opens = 0;
    std::string device_fd_reused; // another file opened on the device's descriptor
    bool open_failed = false;
    bool ended = false;
    bool mark_set = false; // the service's hold timer, followed pass by pass
    int64_t mark = 0;
};

// Reads what the driver has added to its record since the last call.
struct log_reader {
    int fd = -1;
    std::string partial;
    void poll(log_state &st);
};

void take_log_line(log_state &st, const std::string &line);

// What became of a script that system() ran: "" while it runs or when it
// exited 0, else "exit 3", "exit 127: not found", "killed by signal 9 (...)".
std::string script_trouble(const script_run &r);

// "1 pass", "2 passes": a count with its noun.
std::string count_of(size_t n, const char *one, const char *many);

// Creates FILE for the run's output, mode 0644 whatever the file-creation
// mask (an existing one keeps its mode), or says why it cannot: the run
// does not start then.
bool create_output_file(const std::string &path, std::string &err);

// Milliseconds, or microseconds where the time has them: "1.500s", "8.520583s".
std::string seconds(int64_t us);

