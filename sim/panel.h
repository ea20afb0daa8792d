// SPDX-License-Identifier: MIT
// The live panel: a person puts the buttons down and lets them up with keys
// while the real service runs in real time, and watches what it does.
#pragma once

#include "run_picture.h"
#include "run_record.h"

#include <cstdint>
#include <string>
#include <termios.h>
#include <vector>

constexpr int PANEL_MIN_COLUMNS = 64;
constexpr int PANEL_MIN_ROWS = 20;

struct panel {
    std::string live_path;   // what the driver reports
    std::string scripts_dir; // empty: scripts are recorded, not run
    std::string script_output;
    std::string record_path;
    // What the driver reads: 'd' or 'u' per button ('0' before its first
    // press), then each button's releases, mod 256.
    char states[2 * SCN_BUTTONS] = {'0', '0', '0', 0, 0, 0};
    int64_t down_since[SCN_BUTTONS] = {-1, -1, -1};
    int64_t last_hold[SCN_BUTTONS] = {-1, -1, -1};
    int64_t started = 0;
    std::vector<press_edge> edges; // each key's press and release, from the start
    int64_t last_draw = 0;
    bool help = false;
    bool quit = false;
    bool raw = false;
    termios saved{};
};

// Whether this terminal can hold the panel; otherwise why not.
bool panel_terminal_fits(std::string &why);

// Writes the first states, puts the terminal in raw mode on its alternate screen.
bool panel_open(panel &pn);
// Acts on the keys typed since the last call.
void panel_keys(panel &pn);
// Draws the panel, at most ten times a second unless forced.
void panel_draw(panel &pn, const log_state &st, const std::vector<std::string> &output, bool force);
void panel_close(panel &pn);

// The session as a scenario: each press and release at the pass in which
// the service first saw it, an expect line for each script it ran.
bool write_recording(const std::string &path, const log_state &st, std::string &err);
