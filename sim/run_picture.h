// SPDX-License-Identifier: MIT
// A picture of one run: a waveform (VCD, for GTKWave and PulseView) and a
// timing diagram (SVG), both in the run's own time, from the scenario, the
// driver's record and the expectations' verdicts.
#pragma once

#include "run_record.h"
#include "scenario.h"

#include <cstdint>
#include <string>
#include <vector>

// A button put down or let up: by the scenario, or by a person on the panel.
struct press_edge {
    int64_t t;
    int button;
    bool down;
};

// An expectation of the scenario and how the run met it; an unexpected
// script (against "expect no more") is one too, with line 0.
struct verdict {
    int line = 0;
    std::string text; // the script, or what was expected
    bool ok = false;
    bool is_script = false;
    int64_t from = 0, to = 0; // where the scenario wanted it
    int64_t at = -1;          // where it ran, if it did
};

struct run_picture {
    std::string title;
    const scenario *scn = nullptr;
    const log_state *st = nullptr;
    std::vector<press_edge> presses;
    std::vector<verdict> verdicts;
    int64_t end = 0; // the run's last instant
    bool failed = false;
};

// The presses of a scenario's events, in time order.
std::vector<press_edge> scenario_presses(const scenario &scn);

// Each writes FILE, or says in err why it could not.
bool write_vcd(const std::string &path, const run_picture &pic, std::string &err);
bool write_svg(const std::string &path, const run_picture &pic, std::string &err);
