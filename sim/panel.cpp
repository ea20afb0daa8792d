// SPDX-License-Identifier: MIT
#include "panel.h"
#include "clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The nominal time between passes in a recording. Times there are counted in passes, not measured,
// so a replay does not inherit the session's jitter.
constexpr int64_t PASS_US = 500000;
constexpr int64_t REDRAW_US = 100000;
constexpr size_t SCRIPTS_SHOWN = 5;
// A key's position is its button's index: p is 0, r is 1, o is 2. The order has to agree with
// scenario_button_name and with the columns of the pass table.
const char *const BUTTON_KEYS = "pro";

void write_states(const panel &pn)
{
    // Written whole under a new name and renamed, so a query never reads half of it.
    std::string tmp = pn.live_path + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t n = write(fd, pn.states, sizeof pn.states);
    close(fd);
    // A short write is not renamed, so readers keep the previous complete states.
    if (n == ssize_t(sizeof pn.states))
        rename(tmp.c_str(), pn.live_path.c_str());
}

void toggle(panel &pn, int b)
{
    int64_t now = mono_us();
    // Recorded before the state changes below, as the last field is worked out from the old state:
    // true for a press, false for a release.
    pn.edges.push_back({now - pn.started, b, pn.states[b] != 'd'});
    if (pn.states[b] == 'd') {
        pn.states[b] = 'u';
        // The bytes after the button letters count releases. A press and release between two reads
        // of the file leave the letter at 'u' both times, but the count differs.
        pn.states[SCN_BUTTONS + b]++;
        pn.last_hold[b] = now - pn.down_since[b];
        pn.down_since[b] = -1;
    } else {
        pn.states[b] = 'd';
        pn.down_since[b] = now;
    }
    write_states(pn);
}

void terminal_size(int &cols, int &rows)
{
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    } else {
        // A size of 0x0 falls below the panel's minimum, so a failed query is treated as a
        // terminal that is too small.
        cols = rows = 0;
    }
}

void add_line(std::string &screen, const std::string &line, int cols)
{
    // The cut counts bytes, escape sequences included. It keeps a long line from wrapping, which
    // would upset the row count in panel_draw. The code added after it erases what an earlier,
    // longer line left behind.
    screen += line.size() > size_t(cols) ? line.substr(0, size_t(cols)) : line;
    screen += "\x1b[K\r\n";
}

std::string button_line(const panel &pn, int b, int64_t now)
{
    char buf[96];
    const char *name = scenario_button_name(b);
    if (pn.states[b] == 'd')
        snprintf(buf, sizeof buf, "  %-10s \x1b[7m DOWN \x1b[0m  held %.1f s", name, double(now - pn.down_since[b]) / 1e6);
    else if (pn.states[b] == 'u')
        snprintf(buf, sizeof buf, "  %-10s  up     (last hold %.1f s)", name, double(pn.last_hold[b]) / 1e6);
    else
        snprintf(buf, sizeof buf, "  %-10s  up", name);
    return buf;
}

} // namespace

bool panel_terminal_fits(std::string &why)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        why = "the panel needs a terminal for its input and output";
        return false;
    }
    int cols, rows;
    terminal_size(cols, rows);
    if (cols < PANEL_MIN_COLUMNS || rows < PANEL_MIN_ROWS) {
        char buf[128];
        snprintf(buf, sizeof buf, "the terminal is %dx%d; the panel needs at least %dx%d", cols, rows,
                 PANEL_MIN_COLUMNS, PANEL_MIN_ROWS);
        why = buf;
        return false;
    }
    return true;
}

bool panel_open(panel &pn)
{
    write_states(pn);
    // The settings are saved before they are changed, since panel_close puts back exactly this
    // copy.
    if (tcgetattr(STDIN_FILENO, &pn.saved) < 0)
        return false;
    termios raw = pn.saved;
    // Without ICANON keys arrive without Enter, and without ISIG Ctrl-C arrives as byte 3 for
    // panel_keys instead of raising a signal.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL);
    // With both at 0, read returns at once even when no key is waiting, so the caller's loop is
    // not held up.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) < 0)
        return false;
    // Set only once the terminal has really changed; panel_close does nothing without it.
    pn.raw = true;
    pn.started = mono_us();
    fputs("\x1b[?1049h\x1b[?25l\x1b[2J", stdout);
    fflush(stdout);
    return true;
}

void panel_keys(panel &pn)
{
    char keys[64];
    ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    // With no key waiting n is 0, and on an error it is -1; the loop is skipped in both cases.
    for (ssize_t i = 0; i < n; i++) {
        char c = keys[i];
        // Setting bit 0x20 folds capitals onto small letters: 'P' is 0x50 and becomes 0x70, 'p'.
        const char *b = c ? strchr(BUTTON_KEYS, c | 0x20) : nullptr;
        if (b)
            toggle(pn, int(b - BUTTON_KEYS));
        else if (c == 'q' || c == 'Q' || c == 3 || c == 4) // Ctrl-C and Ctrl-D end it too
            pn.quit = true;
        else if (c == '?')
            pn.help = !pn.help;
    }
}

void panel_draw(panel &pn, const log_state &st, const std::vector<std::string> &output, bool force)
{
    int64_t now = mono_us();
    if (!force && now - pn.last_draw < REDRAW_US)
        return;
    pn.last_draw = now;
    int cols, rows;
    terminal_size(cols, rows);
    // Goes to the top left corner and draws over the old frame instead of clearing it first, which
    // would flicker.
    std::string screen = "\x1b[H";
    if (cols < PANEL_MIN_COLUMNS || rows < PANEL_MIN_ROWS) {
        add_line(screen, "too small for the panel; q ends", cols);
        fputs((screen + "\x1b[J").c_str(), stdout);
        fflush(stdout);
        return;
    }
    char buf[256];
    // The title takes 20 columns, and the padding leaves 8 for the time: at 80 columns it is 52
    // wide, so the time starts after column 72.
    snprintf(buf, sizeof buf, " button_daemon, live%*s%.1f s", cols - 28, "", double(now - pn.started) / 1e6);
    add_line(screen, buf, cols);
    add_line(screen, " p power   r reset   o one-touch   q quit   ? keys", cols);
    if (pn.help) {
        add_line(screen, "   a button's key puts it down; the same key again lets it up", cols);
        add_line(screen, "   q, Ctrl-C or Ctrl-D end the service and the panel", cols);
    }
    add_line(screen, pn.scripts_dir.empty() ? " scripts: recorded, not run"
                                            : " scripts: run from " + pn.scripts_dir + ", output in " + pn.script_output,
             cols);
    if (!pn.record_path.empty())
        add_line(screen, " recording to " + pn.record_path, cols);
    add_line(screen, "", cols);
    for (int b = 0; b < SCN_BUTTONS; b++)
        add_line(screen, button_line(pn, b, now), cols);
    add_line(screen, "", cols);
    add_line(screen, " scripts the service ran:", cols);
    // Shows the newest runs only: with 12 of them it starts at index 7 and lists 7 to 11.
    size_t first = st.runs.size() > SCRIPTS_SHOWN ? st.runs.size() - SCRIPTS_SHOWN : 0;
    for (size_t i = first; i < st.runs.size(); i++) {
        // A failed script is marked as it ends, not only in the summary.
        std::string trouble = script_trouble(st.runs[i]);
        snprintf(buf, sizeof buf, "  %8.2f s  pass %-5lu %s%s%s", double(st.runs[i].t) / 1e6, st.runs[i].pass,
                 st.runs[i].cmd.c_str(), st.runs[i].done || pn.scripts_dir.empty() ? "" : "   running",
                 trouble.empty() ? "" : ("   FAILED: " + trouble).c_str());
        add_line(screen, buf, cols);
    }
    if (st.runs.empty())
        add_line(screen, "   none yet", cols);
    if (!output.empty())
        add_line(screen, " the service wrote: " + output.back(), cols);
    add_line(screen, "", cols);
    add_line(screen, " pass       time  tick  power  reset  one-touch", cols);
    // add_line ends each line with one newline, so counting them gives the rows used, whichever
    // optional lines were drawn.
    int used = int(std::count(screen.begin(), screen.end(), '\n'));
    // One row stays free, or the last newline would scroll the screen. With 24 rows and 14 used, 9
    // passes fit. The test comes first because a negative difference would turn into a huge
    // size_t.
    size_t room = size_t(rows > used + 1 ? rows - used - 1 : 0);
    size_t from = st.passes.size() > room ? st.passes.size() - room : 0;
    for (size_t i = from; i < st.passes.size(); i++) {
        const pass_record &p = st.passes[i];
        snprintf(buf, sizeof buf, " %4lu  %7.2f s  %4d  %5s  %5s  %9s", p.number, double(p.t) / 1e6, p.tick,
                 p.states[0].c_str(), p.states[1].c_str(), p.states[2].c_str());
        add_line(screen, buf, cols);
    }
    // Clears what a longer earlier frame left below this one.
    screen += "\x1b[J";
    fputs(screen.c_str(), stdout);
    fflush(stdout);
}

void panel_close(panel &pn)
{
    // Makes a second call, or one after a failed panel_open, do nothing, so settings that were
    // never saved are not applied.
    if (!pn.raw)
        return;
    fputs("\x1b[?25h\x1b[?1049l", stdout);
    fflush(stdout);
    tcsetattr(STDIN_FILENO, TCSANOW, &pn.saved);
    pn.raw = false;
}

bool write_recording(const std::string &path, const log_state &st, std::string &err)
{
    // Up to the last whole pass: one that got to its sleep.
    unsigned long last = 0;
    // Stays 0 if no pass reached its sleep; the recording then has its end at time 0 and no events
    // or scripts.
    for (const pass_record &p : st.passes)
        if (!p.sleeps.empty())
            last = p.number;
    // 0644 whatever the file-creation mask, as the run's other files.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FILE *f = fd >= 0 && fchmod(fd, 0644) == 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        // Once fdopen succeeds the stream owns the descriptor and fclose closes it; only when
        // there is no stream is it closed by hand.
        if (fd >= 0)
            close(fd);
        err = path + ": " + strerror(errno);
        return false;
    }
    char when[40];
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    scenario_format_wall(int64_t(ts.tv_sec) * 1000000, when, sizeof when);
    // Cuts the time to whole seconds: a text ending in "12.345Z" becomes "12Z".
    if (char *fraction = strchr(when, '.'))
        strcpy(fraction, "Z");
    fprintf(f, "# A session at the live panel, %s: each press and release at the pass in\n"
               "# which the service first saw it, and the scripts it ran.\n"
               "release reported once\n\n", when);
    std::string seen[SCN_BUTTONS] = {"0", "0", "0"};
    for (const pass_record &p : st.passes) {
        if (p.number > last)
            break;
        for (int b = 0; b < SCN_BUTTONS; b++) {
            const std::string &s = p.states[b];
            // Compares with the last state noted for the button, so a held button is written once.
            // States 0, 2, 2, 3 in passes 1 to 4 give "down" at pass 2, 0.5 s, and "up" at pass 4,
            // 1.5 s.
            if (s == "2" && seen[b] != "2")
                fprintf(f, "%-8s %-9s down  # pass %lu\n", seconds(int64_t(p.number - 1) * PASS_US).c_str(),
                        scenario_button_name(b), p.number);
            else if (s == "3" && seen[b] == "2")
                fprintf(f, "%-8s %-9s up    # pass %lu\n", seconds(int64_t(p.number - 1) * PASS_US).c_str(),
                        scenario_button_name(b), p.number);
            else if (s == "3") // a press that came and went between two passes
                fprintf(f, "%-8s %-9s down\n%-8s %-9s up    # pass %lu, a press between two passes\n",
                        seconds(int64_t(p.number - 1) * PASS_US).c_str(), scenario_button_name(b),
                        seconds(int64_t(p.number - 1) * PASS_US).c_str(), scenario_button_name(b), p.number);
            // Other answers, such as a failed query, leave the noted state alone, so a button held
            // through one is not written as pressed a second time.
            if (s == "0" || s == "2" || s == "3")
                seen[b] = s;
        }
    }
    // One pass length after the start of the last whole pass, so that pass still falls inside the
    // replay: with 6 passes the last starts at 2.5 s and the end is at 3 s.
    fprintf(f, "%s end\n\n", seconds(int64_t(last) * PASS_US).c_str());
    for (const script_run &r : st.runs)
        if (r.pass <= last)
            fprintf(f, "expect %s %s\n", seconds(int64_t(r.pass - 1) * PASS_US).c_str(), r.cmd.c_str());
    fprintf(f, "expect no more\n");
    // Buffered text may reach the file only here, so a full disk can first show in the result of
    // fclose.
    bool ok = fclose(f) == 0;
    if (!ok)
        err = path + ": " + strerror(errno);
    return ok;
}
