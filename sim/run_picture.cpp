// SPDX-License-Identifier: MIT
#include "run_picture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Turns the record of one run into two files, a VCD waveform and an SVG diagram, both fed by the
// same run_picture of presses, passes, script runs, clock steps and verdicts. The waveform writer
// first gathers level changes in any order, then sorts them by time and writes those that alter a
// wire. The diagram writer first fixes its scale and the height of every band, then draws from
// back to front, since later SVG elements cover earlier ones. Both find a script's wire or row
// through script_index and end in finish, which reports a failed write.
constexpr const char *BUTTON_SIGNALS[SCN_BUTTONS] = {"power", "reset", "one_touch"};
// A script's position here is its wire in the waveform and its row in the diagram.
constexpr const char *SCRIPT_NAMES[] = {"shutdown_led_action", "shutdown", "reset", "one_touch_button"};
// Loops and arrays are bounded by this number and not by the list itself, so the two must change
// together.
constexpr int N_SCRIPTS = 4;
// A step of the wall clock, as a pulse a sampling viewer sees too.
constexpr int64_t CLOCK_PULSE_US = 1000;
// A script's run in the waveform lasts at least this long, so that it shows
// at a zoom that holds a whole hold (its real end when later).
constexpr int64_t SCRIPT_PULSE_US = 100000;
// The hold windows: from and to, in seconds after the press, by button;
// a hold that reaches into its window has it shaded, as far as it lasted.
constexpr double WINDOW_FROM[SCN_BUTTONS] = {2, 4, 1};
// The upper bound is also the hold time advised in the lane's label: "hold 3 s: LED action at 2-3
// s" for the first button.
constexpr double WINDOW_TO[SCN_BUTTONS] = {3, 5, 2};
constexpr const char *WINDOW_NAMES[SCN_BUTTONS] = {"LED action", "reset", "one-touch"};

// Compares only what follows the last slash, so a path ending in "/reset" gives 2. Without a slash
// rfind gives npos, npos + 1 wraps to 0, and the whole command is compared. A command with
// arguments matches no name and gives -1, which callers must test before they index with it.
int script_index(const std::string &cmd)
{
    std::string name = cmd.substr(cmd.rfind('/') + 1);
    for (int i = 0; i < N_SCRIPTS; i++)
        if (name == SCRIPT_NAMES[i])
            return i;
    return -1;
}

// Where a script ran until: its end when the record has it (a script that
// took no time at all, a microsecond), else the run's end.
int64_t script_end(const script_run &r, int64_t run_end)
{
    // The end must lie after the start even for a script started at the run's last instant, hence
    // at least one microsecond.
    if (!r.done)
        return std::max(run_end, r.t + 1);
    return r.end_t > r.t ? r.end_t : r.t + 1;
}

// Closes the file in every case and turns any write error into a message. Buffered text may reach
// the disk only in fclose, so a full disk can show up there first.
bool finish(FILE *f, const std::string &path, std::string &err)
{
    // The error flag and errno are read before fclose, which ends the stream and may change errno.
    bool ok = !ferror(f);
    int saved = errno;
    // fclose stands on the left of the && so that it runs even when an earlier write has failed.
    if (fclose(f) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok)
        err = path + ": " + strerror(saved);
    return ok;
}

// Works on one character at a time, so the & of an entity just added is not escaped again. Single
// quotes pass through unchanged.
std::string xml(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

// Keeps the order of the events and does not sort; write_svg pairs each press with the next
// release, so it depends on that order being by time.
std::vector<press_edge> scenario_presses(const scenario &scn)
{
    std::vector<press_edge> out;
    for (int i = 0; i < scn.n_events; i++) {
        const scn_event &e = scn.events[i];
        if (e.kind == SCN_DOWN || e.kind == SCN_UP)
            out.push_back({e.t_us, e.button, e.kind == SCN_DOWN});
    }
    return out;
}

// ---- VCD: one-bit wires alone, which every viewer reads (PulseView's
// libsigrok drops other kinds, and stops at their values).

bool write_vcd(const std::string &path, const run_picture &pic, std::string &err)
{
    // The value is the level last written to the file. It starts at 0, as the $dumpvars block says
    // for each wire.
    struct signal {
        std::string scope, name;
        int value = 0;
    };
    std::vector<signal> sig;
    // Returns the signal's index, from which its VCD identifier is made. Signals of one scope must
    // be added one after another, because the header opens a new scope whenever the name changes.
    auto add = [&sig](const char *scope, const std::string &name) {
        sig.push_back({scope, name, 0});
        return int(sig.size() - 1);
    };
    int button[SCN_BUTTONS], read2[SCN_BUTTONS], read3[SCN_BUTTONS], fail[SCN_BUTTONS], script[N_SCRIPTS];
    for (int b = 0; b < SCN_BUTTONS; b++)
        button[b] = add("buttons", BUTTON_SIGNALS[b]);
    int pass = add("service", "pass");
    int tick = add("service", "tick");
    for (int b = 0; b < SCN_BUTTONS; b++) {
        read2[b] = add("service", std::string(BUTTON_SIGNALS[b]) + "_read_2");
        read3[b] = add("service", std::string(BUTTON_SIGNALS[b]) + "_read_3");
        fail[b] = add("service", std::string(BUTTON_SIGNALS[b]) + "_read_failed");
    }
    for (int i = 0; i < N_SCRIPTS; i++)
        script[i] = add("scripts", std::string("script_") + SCRIPT_NAMES[i]);
    int clock = add("clock", "clock_step");

    struct change {
        int64_t t;
        int id, value;
    };
    std::vector<change> ch;
    for (const press_edge &e : pic.presses)
        ch.push_back({e.t, button[e.button], e.down});
    int toggle = 0;
    for (const pass_record &p : pic.st->passes) {
        // The level flips at each pass, 1 at the first, 0 at the second, so every pass shows as
        // one edge and needs no pulse width.
        ch.push_back({p.t, pass, toggle ^= 1});
        // Stated at every pass, so a tick stays high until the next pass that counts none.
        ch.push_back({p.t, tick, p.tick});
        for (int b = 0; b < SCN_BUTTONS; b++) {
            // At most one of a button's three wires is high after a pass; a state that is none of
            // these texts lowers them all.
            ch.push_back({p.t, read2[b], p.states[b] == "2"});
            ch.push_back({p.t, read3[b], p.states[b] == "3"});
            ch.push_back({p.t, fail[b], p.states[b] == "fail"});
        }
    }
    for (const script_run &r : pic.st->runs) {
        int i = script_index(r.cmd);
        // A command outside the known names has no wire and is left out.
        if (i < 0)
            continue;
        ch.push_back({r.t, script[i], 1});
        // A run from 2000000 to 2030000 falls at 2100000, the minimum length; one that ends at
        // 2500000 falls there.
        ch.push_back({std::max(script_end(r, pic.end), r.t + SCRIPT_PULSE_US), script[i], 0});
    }
    for (int i = 0; i < pic.scn->n_events; i++)
        if (pic.scn->events[i].kind == SCN_CLOCK) {
            ch.push_back({pic.scn->events[i].t_us, clock, 1});
            ch.push_back({pic.scn->events[i].t_us + CLOCK_PULSE_US, clock, 0});
        }
    // VCD times must not go backwards, and the changes were gathered by kind. The stable sort
    // keeps changes of the same instant in the order they were added, so the last one added
    // decides the level.
    std::stable_sort(ch.begin(), ch.end(), [](const change &a, const change &b) { return a.t < b.t; });

    FILE *f = fopen(path.c_str(), "w");
    if (!f) {
        err = path + ": " + strerror(errno);
        return false;
    }
    // Writes the index in base 94 with the printable characters from ! to ~, lowest digit first: 0
    // gives !, 93 gives ~, and 94 gives ! followed by a double quote.
    auto id = [](int i) {
        std::string s;
        do {
            s += char('!' + i % 94);
            i /= 94;
        } while (i > 0);
        return s;
    };
    fprintf(f, "$comment %s $end\n$version buttonsim $end\n$timescale 1us $end\n", pic.title.c_str());
    std::string scope;
    // The scope line is written only when the name differs from the last signal's, after closing
    // the scope before it; the last scope is closed after the loop.
    for (size_t i = 0; i < sig.size(); i++) {
        if (sig[i].scope != scope) {
            if (!scope.empty())
                fprintf(f, "$upscope $end\n");
            scope = sig[i].scope;
            fprintf(f, "$scope module %s $end\n", scope.c_str());
        }
        fprintf(f, "$var wire 1 %s %s $end\n", id(int(i)).c_str(), sig[i].name.c_str());
    }
    fprintf(f, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (size_t i = 0; i < sig.size(); i++)
        fprintf(f, "0%s\n", id(int(i)).c_str());
    fprintf(f, "$end\n");
    int64_t now = 0;
    for (const change &c : ch) {
        // Skipping a repeated level before the time is looked at also avoids time lines with
        // nothing under them.
        if (c.value == sig[c.id].value)
            continue;
        if (c.t != now) {
            // Times before the run's zero are written as 0.
            now = std::max<int64_t>(c.t, 0);
            fprintf(f, "#%lld\n", (long long)now);
        }
        sig[c.id].value = c.value;
        fprintf(f, "%d%s\n", c.value, id(c.id).c_str());
    }
    // A last time with no change after it makes the waveform reach the end of the run when nothing
    // changed there.
    if (pic.end > now)
        fprintf(f, "#%lld\n", (long long)pic.end);
    return finish(f, path, err);
}

// ---- SVG: the buttons as lanes with their hold windows, the passes, the
// scripts and the expectations with their verdicts, on a second grid.

namespace {

// The time axis gets 880 - 160 - 20 = 700 pixels, with the labels in the 160 to its left.
constexpr int WIDTH = 880, LEFT = 160, RIGHT = 20;
constexpr int LANE_H = 34, LANE_GAP = 6, SCRIPT_ROW_H = 24, LEGEND_ROW_H = 18;
// The colours for pressed and released also mark the passes that read 2 and 3.
constexpr const char *PRESSED = "#1f77b4", *WINDOW = "#fdd9a8", *SCRIPT = "#2ca02c", *FAILED = "#d62728";
constexpr const char *OK = "#2ca02c", *RELEASED = "#ff7f0e", *GRID = "#dddddd", *INK = "#222222";
constexpr const char *OTHER = "#bbbbbb", *CLOCK = "#9467bd";
// In a script's row: its runs above, where the scenario expected it below.
constexpr int RUN_Y = 2, RUN_H = 10, MARK_Y = 14, MARK_H = 8;

// The marks of an expectation, in a script row's lower band: met (a green
// frame over its window), expected but not run there (a red dashed frame
// over the window), and run but not expected (a red triangle under the run).
void expectation_mark(FILE *f, double x0, double x1, int y, const char *kind)
{
    // An unexpected run has no window, so only x0 counts here: it is the triangle's tip, and x1 is
    // ignored.
    if (!strcmp(kind, "unexpected")) {
        fprintf(f, "<polygon class=\"unexpected\" points=\"%.1f,%d %.1f,%d %.1f,%d\" fill=\"%s\"/>\n", x0, y,
                x0 - 5, y + MARK_H, x0 + 5, y + MARK_H, FAILED);
        return;
    }
    // Any kind other than "expected" and "unexpected" gets the dashed red frame. The kind is also
    // the element's class in the file. The frame reaches 3 pixels past the window on both sides,
    // so a window of a single instant at x = 200 still shows as a frame from 197 to 203.
    bool met = !strcmp(kind, "expected");
    fprintf(f,
            "<rect class=\"%s\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"none\" stroke=\"%s\" "
            "stroke-width=\"2\"%s shape-rendering=\"crispEdges\"/>\n",
            kind, x0 - 3, y + 1, std::max(x1 - x0, 0.0) + 6, MARK_H - 2, met ? OK : FAILED,
            met ? "" : " stroke-dasharray=\"3 2\"");
}

// A row of the legend: a sample of each mark, and what it means.
void legend(FILE *f, int y)
{
    // Each text belongs to the switch case of the same index, and the loops below hold the number
    // of entries as literals; a new entry needs all three changed.
    const char *items[] = {"held", "its window, as far as the hold reached", "read 2", "read 3", "query failed",
                           "read another value", "pass; tall: a tick"};
    const char *items2[] = {"script ran", "expected here", "expected here, did not run here", "ran, not expected",
                            "clock step"};
    // A sample, its words, and a gap; the words at about 5.5 px a letter.
    auto next = [](int x, const char *what) { return x + 30 + int(strlen(what) * 5.5); };
    int x = 10;
    fprintf(f, "<g id=\"legend\" font-size=\"10\" fill=\"%s\">\n", INK);
    for (int i = 0; i < 7; i++) {
        switch (i) {
        case 0: fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"6\" fill=\"%s\"/>\n", x, y + 2, PRESSED); break;
        case 1: fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"10\" fill=\"%s\"/>\n", x, y, WINDOW); break;
        case 2: case 3: case 4: case 5:
            fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"2\" height=\"%d\" fill=\"%s\"/>\n", x + 5, i == 5 ? y + 7 : y,
                    i == 5 ? 3 : 10, i == 2 ? PRESSED : i == 3 ? RELEASED : i == 4 ? FAILED : OTHER);
            break;
        case 6: fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"1.5\" height=\"10\" fill=\"%s\"/>\n", x + 3, y, INK);
            fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"1.5\" height=\"5\" fill=\"%s\"/>\n", x + 8, y + 5, INK);
            break;
        }
        fprintf(f, "<text x=\"%d\" y=\"%d\">%s</text>\n", x + 16, y + 9, items[i]);
        // "held" has 4 letters, so the next sample starts 30 + 22 = 52 pixels further on.
        x = next(x, items[i]);
    }
    x = 10;
    y += LEGEND_ROW_H;
    for (int i = 0; i < 5; i++) {
        switch (i) {
        case 0: fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"%d\" fill=\"%s\"/>\n", x, y, RUN_H, SCRIPT); break;
        // These samples come from the function that marks the script rows, so the legend follows
        // any change to the marks.
        case 1: expectation_mark(f, x + 3, x + 9, y, "expected"); break;
        case 2: expectation_mark(f, x + 3, x + 9, y, "failed"); break;
        case 3: expectation_mark(f, x + 6, x + 6, y + 1, "unexpected"); break;
        case 4:
            fprintf(f, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" stroke-dasharray=\"4 3\" "
                       "stroke-width=\"1.5\"/>\n", x + 6, y - 2, x + 6, y + 10, CLOCK);
            break;
        }
        fprintf(f, "<text x=\"%d\" y=\"%d\">%s</text>\n", x + 16, y + 9, items2[i]);
        x = next(x, items2[i]);
    }
    fprintf(f, "</g>\n");
}

} // namespace

bool write_svg(const std::string &path, const run_picture &pic, std::string &err)
{
    // A run shorter than one second, even one of length zero, is drawn on a one-second axis, which
    // keeps the division for the scale away from zero.
    int64_t end = std::max<int64_t>(pic.end, 1000000);
    // Rounded up to whole seconds so that the last grid line falls on the right edge. A run of 7.3
    // s gets 8 s at 87.5 pixels each, and an event at 2 s lies at 160 + 175 = 335.
    double span_s = std::ceil(double(end) / 1e6);
    double px_per_s = (WIDTH - LEFT - RIGHT) / span_s;
    // Times before zero are drawn at the left edge.
    auto x = [&](int64_t t) { return LEFT + double(std::max<int64_t>(t, 0)) / 1e6 * px_per_s; };
    const int top = 48;
    int lane_y[SCN_BUTTONS];
    for (int b = 0; b < SCN_BUTTONS; b++)
        lane_y[b] = top + b * (LANE_H + LANE_GAP);
    // Each band starts where the one above ends, so a change in one height moves all below it.
    // With three buttons the passes start at 48 + 3 * 40 = 168, the scripts at 198, and their rows
    // end at 294.
    int pass_y = top + SCN_BUTTONS * (LANE_H + LANE_GAP);
    int scripts_y = pass_y + 24 + LANE_GAP;
    int bottom = scripts_y + N_SCRIPTS * SCRIPT_ROW_H;
    int legend_y = bottom + 24;
    int list_y = legend_y + 2 * LEGEND_ROW_H + 24;
    // The opening tag carries the height, so the room for the list, 16 pixels a verdict, must be
    // known before anything is written.
    int height = list_y + int(pic.verdicts.size()) * 16 + 12;

    FILE *f = fopen(path.c_str(), "w");
    if (!f) {
        err = path + ": " + strerror(errno);
        return false;
    }
    // The two data attributes let a reader of the file turn an x back into seconds: (x - x0) /
    // px-per-s.
    fprintf(f,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
            "font-family=\"sans-serif\" font-size=\"12\" data-x0=\"%d\" data-px-per-s=\"%.6f\">\n",
            WIDTH, height, WIDTH, height, LEFT, px_per_s);
    fprintf(f, "<title>%s</title>\n<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", xml(pic.title).c_str(),
            WIDTH, height);
    fprintf(f, "<text x=\"10\" y=\"20\" font-size=\"14\" fill=\"%s\">%s</text>\n", INK, xml(pic.title).c_str());
    fprintf(f, "<text x=\"%d\" y=\"20\" font-size=\"14\" text-anchor=\"end\" fill=\"%s\">%s</text>\n", WIDTH - RIGHT,
            pic.failed ? FAILED : OK, pic.failed ? "FAILED" : "ok");
    // A mark every second, a number where it fits.
    int label_every = span_s > 40 ? 10 : span_s > 20 ? 5 : span_s > 10 ? 2 : 1;
    // Lines are drawn every second, but on a 15 s axis only every second one gets its number.
    for (int s = 0; s <= int(span_s); s++) {
        double gx = LEFT + s * px_per_s;
        fprintf(f, "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"%s\"/>\n", gx, top - 6, gx, bottom, GRID);
        if (s % label_every == 0)
            fprintf(f, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" fill=\"%s\">%d s</text>\n", gx, top - 10, INK,
                    s);
    }
    // The buttons: held from the press (blue), the window in which a hold
    // runs its action (shaded), and what each pass read (marks below).
    for (int b = 0; b < SCN_BUTTONS; b++) {
        int y = lane_y[b];
        fprintf(f, "<g id=\"lane-%s\" data-y=\"%d\" data-h=\"%d\">\n", BUTTON_SIGNALS[b], y, LANE_H);
        fprintf(f, "<text x=\"10\" y=\"%d\" fill=\"%s\">%s</text>\n", y + 14, INK,
                b == SCN_ONE_TOUCH ? "one-touch" : BUTTON_SIGNALS[b]);
        fprintf(f, "<text x=\"10\" y=\"%d\" font-size=\"10\" fill=\"#777777\">hold %g s: %s at %g-%g s</text>\n",
                y + 28, WINDOW_TO[b], WINDOW_NAMES[b], WINDOW_FROM[b], WINDOW_TO[b]);
        fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#f4f4f4\"/>\n", LEFT, y,
                WIDTH - LEFT - RIGHT, LANE_H);
        // Each hold: first the part of its window it reached, then the hold.
        std::vector<std::pair<int64_t, int64_t>> holds;
        // -1 means that the button is up. A second press while it is down and a release while it
        // is up are both ignored, so holds never overlap.
        int64_t down_at = -1;
        for (const press_edge &e : pic.presses) {
            if (e.button != b)
                continue;
            if (e.down && down_at < 0) {
                down_at = e.t;
            } else if (!e.down && down_at >= 0) {
                holds.push_back({down_at, e.t});
                down_at = -1;
            }
        }
        // A button still down at the end counts as held up to the end of the axis.
        if (down_at >= 0)
            holds.push_back({down_at, end});
        for (const auto &h : holds) {
            int64_t from = h.first + int64_t(WINDOW_FROM[b] * 1e6);
            // For the first button, pressed at 1.0 s and let up at 3.6 s, the window opens at 3.0
            // s and the shading stops at 3.6 s instead of 4.0 s. Let up at 2.5 s, the hold ends
            // before its window opens and nothing is shaded.
            int64_t to = std::min(h.first + int64_t(WINDOW_TO[b] * 1e6), h.second);
            if (to > from)
                fprintf(f, "<rect class=\"window\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n",
                        x(from), y, x(to) - x(from), LANE_H, WINDOW);
        }
        // Drawn after the shading so as to lie over it, in the lane's upper half; the lower half
        // stays free for what the passes read. Even the shortest hold is 1 pixel wide.
        for (const auto &h : holds)
            fprintf(f, "<rect class=\"pressed\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n",
                    x(h.first), y + 4, std::max(x(h.second) - x(h.first), 1.0), LANE_H / 2 - 4, PRESSED);
        for (const pass_record &p : pic.st->passes) {
            // A state other than 2, 3 or fail, an empty one included, gets a short grey mark.
            const std::string &s = p.states[b];
            const char *colour = s == "2" ? PRESSED : s == "3" ? RELEASED : s == "fail" ? FAILED : OTHER;
            fprintf(f, "<rect x=\"%.1f\" y=\"%d\" width=\"2\" height=\"%d\" fill=\"%s\"/>\n", x(p.t) - 1,
                    y + LANE_H / 2 + 3, s == "2" || s == "3" || s == "fail" ? LANE_H / 2 - 5 : 3, colour);
        }
        fprintf(f, "</g>\n");
    }
    // The passes: a tall mark for a pass that counted a tick.
    fprintf(f, "<g id=\"lane-passes\" data-y=\"%d\" data-h=\"20\">\n", pass_y);
    fprintf(f, "<text x=\"10\" y=\"%d\" fill=\"%s\">passes (tick)</text>\n", pass_y + 14, INK);
    // Both heights end 20 pixels below pass_y, so tall and short marks share a baseline.
    for (const pass_record &p : pic.st->passes)
        fprintf(f, "<rect x=\"%.1f\" y=\"%d\" width=\"1.5\" height=\"%d\" fill=\"%s\"/>\n", x(p.t) - 0.75,
                pass_y + (p.tick ? 2 : 12), p.tick ? 18 : 8, INK);
    fprintf(f, "</g>\n");
    // The scripts, a row each: when each ran, and where the scenario
    // expected it, framed in its verdict's colour.
    fprintf(f, "<g id=\"lane-scripts\" data-y=\"%d\" data-h=\"%d\">\n", scripts_y, N_SCRIPTS * SCRIPT_ROW_H);
    // All row backgrounds come first, or they would cover the runs and marks drawn next.
    for (int i = 0; i < N_SCRIPTS; i++) {
        int y = scripts_y + i * SCRIPT_ROW_H;
        fprintf(f, "<text x=\"10\" y=\"%d\" font-size=\"11\" fill=\"%s\">%s</text>\n", y + 13, INK, SCRIPT_NAMES[i]);
        fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", LEFT, y + 1,
                WIDTH - LEFT - RIGHT, SCRIPT_ROW_H - 2, i % 2 ? "#fafafa" : "#f0f0f0");
    }
    for (const script_run &r : pic.st->runs) {
        int i = script_index(r.cmd);
        if (i < 0)
            continue;
        int y = scripts_y + i * SCRIPT_ROW_H;
        double sx = x(r.t);
        // At least 3 pixels wide, since a script that took a few milliseconds would otherwise
        // vanish at this scale.
        fprintf(f, "<rect class=\"script\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n", sx - 1,
                y + RUN_Y, std::max(x(script_end(r, end)) - sx, 3.0), RUN_H, SCRIPT);
    }
    for (const verdict &v : pic.verdicts) {
        // Verdicts that are not about a script have no row and appear only in the list at the
        // bottom.
        if (!v.is_script)
            continue;
        int i = script_index(v.text);
        if (i < 0)
            continue;
        int y = scripts_y + i * SCRIPT_ROW_H;
        if (!v.line) {
            expectation_mark(f, x(v.at), x(v.at), y + MARK_Y, "unexpected");
            continue;
        }
        expectation_mark(f, x(v.from), x(v.to), y + MARK_Y, v.ok ? "expected" : "failed");
    }
    fprintf(f, "</g>\n");
    // The wall clock's steps, across every lane.
    for (int i = 0; i < pic.scn->n_events; i++) {
        const scn_event &e = pic.scn->events[i];
        if (e.kind != SCN_CLOCK)
            continue;
        fprintf(f,
                "<line class=\"clock\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"%s\" "
                "stroke-dasharray=\"4 3\" stroke-width=\"1.5\"/>\n",
                x(e.t_us), top - 4, x(e.t_us), bottom, CLOCK);
        // Only the plus is added here, because seconds() writes the minus itself: "clock +2.000s"
        // or "clock -2.000s".
        fprintf(f, "<text x=\"%.1f\" y=\"%d\" font-size=\"10\" fill=\"%s\">clock %s%s</text>\n", x(e.t_us) + 3,
                bottom + 12, CLOCK, e.jump_us >= 0 ? "+" : "", seconds(e.jump_us).c_str());
    }
    legend(f, legend_y);
    // Each expectation with its verdict.
    fprintf(f, "<text x=\"10\" y=\"%d\" fill=\"%s\">expectations</text>\n", list_y - 8, INK);
    int row = 0;
    for (const verdict &v : pic.verdicts) {
        std::string where = v.line ? "line " + std::to_string(v.line) + ": " : "unexpected: ";
        std::string when = v.is_script ? (v.from == v.to ? " at " + seconds(v.from)
                                                         : " at " + seconds(v.from) + ".." + seconds(v.to))
                                       : "";
        std::string ran = v.is_script ? (v.at >= 0 ? ", ran at " + seconds(v.at) : ", did not run") : "";
        fprintf(f, "<text x=\"10\" y=\"%d\" fill=\"%s\">%s %s%s%s%s</text>\n", list_y + 12 + 16 * row++,
                v.ok ? OK : FAILED, v.ok ? "ok" : "FAILED", xml(where).c_str(), xml(v.text).c_str(), when.c_str(),
                ran.c_str());
    }
    fprintf(f, "</svg>\n");
    return finish(f, path, err);
}
