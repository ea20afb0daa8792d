// SPDX-License-Identifier: MIT
// Drives the real button_daemon under the simulated driver through long
// random scenarios and checks, pass by pass, what follows from the hold
// rules: each action runs exactly when its button's count of ticks since the
// last released report passes the limit, once per hold; the LED action once
// in the process's life; the shutdown on every released report after it.
// buttonsim itself checks that every pass makes its three queries in order
// and that the service never dies.
//
// usage: random_scenarios BUTTONSIM DAEMON PRELOAD [--passes N] [--seed S] [-- buttonsim options]
#include "driver_log.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Plays random scenarios through buttonsim in a child process and judges the log each run leaves
// behind. make_scenario writes the input, read_passes cuts the log into passes, and check replays
// the clock readings and button reports through its own model of the rules to work out which
// scripts were due. The paths and tick counts are written out here rather than included from the
// service, so a change on one side only shows up as a violation. main repeats this until enough
// passes have been seen.
const char *const SCRIPTS[] = {
    "/etc/sysconfig/system-script/shutdown_led_action",
    "/etc/sysconfig/system-script/shutdown",
    "/etc/sysconfig/system-script/reset",
    "/etc/sysconfig/system-script/one_touch_button",
};
// Indexes into SCRIPTS, so both lists must keep the same order; the run lists in pass and check
// hold these numbers.
enum { LED, SHUTDOWN, RESET, ONE_TOUCH };
const char *const BUTTONS[] = {"power", "reset", "one-touch"};
constexpr int64_t SECOND = 1000000;

// Six decimals keep whole microseconds: 1500000 gives 1.500000s. The value must not be negative,
// or both halves would print a sign; clock jumps therefore get theirs from the caller.
std::string duration(int64_t us)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%" PRId64 ".%06" PRId64 "s", us / SECOND, us % SECOND);
    return buf;
}

// Random presses, long and short, odd reports, failing queries, clock jumps.
std::string make_scenario(std::mt19937_64 &rng, int64_t length_us)
{
    auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    std::ostringstream s;
    if (uniform(0, 1))
        s << "release reported once\n";
    // About one script in five gets a running time of up to 10 s, which stretches the gap between
    // two clock readings; the others take no time.
    for (const char *script : SCRIPTS)
        s << "script " << script << " takes " << duration(uniform(0, 4) == 0 ? uniform(0, 10 * SECOND) : 0) << "\n";
    // Leaves out 2 and 3, the pressed and released reports, so these values should neither add to
    // a count nor clear it.
    const int32_t odd[] = {0, 1, 4, 7, -1, -5, INT32_MIN, INT32_MAX};
    // Keeps downs and ups alternating for each button; odd reports and failures leave it alone.
    bool down[3] = {false, false, false};
    int64_t t = 0;
    while (t < length_us) {
        // The step is at least 50 ms, so times strictly rise, as the scenario parser demands of
        // events.
        t += uniform(50000, 4 * SECOND);
        int b = int(uniform(0, 2));
        int64_t what = uniform(0, 99);
        s << duration(t) << " ";
        // Out of 100 draws about 70 are presses or releases, 15 odd reports, 8 failing queries and
        // 7 clock jumps.
        if (what < 70) {
            s << BUTTONS[b] << (down[b] ? " up" : " down") << "\n";
            down[b] = !down[b];
        } else if (what < 85) {
            int32_t v = uniform(0, 3) ? odd[uniform(0, 7)] : int32_t(uniform(INT32_MIN, INT32_MAX));
            s << BUTTONS[b] << " reports " << v << "\n";
        } else if (what < 93) {
            s << BUTTONS[b] << " fails\n";
        } else {
            // Half the jumps are at most 2 s, close to the tick length, and the rest range up to
            // two hours, in either direction.
            int64_t jump = uniform(0, 1) ? uniform(1, 2 * SECOND) : uniform(1, 7200 * SECOND);
            s << "clock " << (uniform(0, 1) ? "+" : "-") << duration(jump) << "\n";
        }
    }
    s << duration(t + SECOND) << " end\n";
    return s.str();
}

// One turn of the service's poll loop as the log tells it. The arrays are indexed by query order:
// 0 power, 1 reset, 2 one-touch.
struct pass {
    int64_t wall = 0;
    int state[3] = {0, 0, 0};
    bool failed[3] = {false, false, false};
    int queries = 0;
    std::vector<std::pair<int, int>> runs; // (script, queries made before it)
};

std::vector<pass> read_passes(const std::string &log_path)
{
    std::ifstream in(log_path);
    std::vector<pass> passes;
    std::string line;
    while (std::getline(in, line)) {
        // The service reads the clock once per pass, before its queries, so a clock reading opens
        // a new pass.
        if (line.find(" time ") != std::string::npos) {
            passes.emplace_back();
            passes.back().wall = strtoll(log_field(line, "wall").c_str(), nullptr, 10);
        } else if (passes.empty()) {
            continue;
        } else if (line.find(" ioctl ") != std::string::npos) {
            pass &p = passes.back();
            // The position in the pass tells which button was asked. Queries past the third are
            // counted but not stored.
            int b = p.queries++;
            if (b < 3) {
                p.failed[b] = log_field(line, "result") != "0";
                p.state[b] = atoi(log_field(line, "state").c_str());
            }
        } else if (line.find(" system ") != std::string::npos) {
            std::string cmd = line.substr(line.find(" cmd=") + 5);
            cmd = cmd.substr(0, cmd.find(' '));
            // A command that is none of the four keeps -1, which matches no due action and is
            // printed as a question mark.
            int s = -1;
            for (int i = 0; i < 4; i++)
                if (cmd == SCRIPTS[i])
                    s = i;
            // The query count fixes where in the pass the script ran: 1 means after the power
            // query and before the reset query.
            passes.back().runs.push_back({s, passes.back().queries});
        }
    }
    return passes;
}

// What must have run in each pass, from the clock readings and the reports.
int check(const std::vector<pass> &passes, const std::string &where)
{
    int errors = 0;
    auto complain = [&](size_t i, const std::string &what) {
        // Only the first ten violations are printed, but the returned count includes the rest.
        if (errors++ < 10)
            fprintf(stderr, "%s: pass %zu: %s\n", where.c_str(), i + 1, what.c_str());
    };
    bool mark_set = false;
    int64_t mark = 0;
    uint32_t count[3] = {0, 0, 0};
    bool done[3] = {false, false, false}; // power: armed for life; others: fired this hold
    // Ticks at which each action runs: power on the third, reset on the fifth, one-touch on the
    // second.
    const uint32_t needed[3] = {3, 5, 2};
    const int action[3] = {LED, RESET, ONE_TOUCH};
    for (size_t i = 0; i < passes.size(); i++) {
        const pass &p = passes[i];
        int tick = 0;
        // Same rule as the service's hold timer: a marking pass gives no tick, and a tick drops
        // the mark. Readings at 0, 0.5, 1.0 and 1.5 s tick in the second and fourth pass. A
        // backward jump of half a second ticks too.
        if (!mark_set) {
            mark_set = true;
            mark = p.wall;
        } else if (p.wall - mark >= 500000 || mark - p.wall >= 500000) {
            tick = 1;
            mark_set = false;
        }
        // The scenario's end can cut the last pass short, so only earlier passes must have all
        // three queries.
        bool last = i + 1 == passes.size();
        if (p.queries < 3 && !last)
            complain(i, "fewer than three queries");
        std::vector<std::pair<int, int>> due;
        for (int b = 0; b < 3 && b < p.queries; b++) {
            // A failed query counts as neither pressed nor released, so the count and the done
            // flag stand.
            if (p.failed[b])
                continue;
            int st = p.state[b];
            // Once armed, power no longer counts and is not disarmed; each released report calls
            // for a shutdown.
            if (b == 0 && done[0]) {
                if (st == 3)
                    due.push_back({SHUTDOWN, b + 1});
                continue;
            }
            if (st == 2) {
                count[b] += uint32_t(tick);
                // The count may go on rising during a long hold; done keeps the action from being
                // due again before a release.
                if (count[b] >= needed[b] && !done[b]) {
                    done[b] = true;
                    due.push_back({action[b], b + 1});
                }
            } else if (st == 3) {
                count[b] = 0;
                done[b] = false;
            }
        }
        // Compares script, order and place, so the right script run after the wrong query is still
        // a violation.
        if (p.runs != due) {
            std::string got, want;
            for (auto &r : p.runs)
                got += std::string(" ") + (r.first >= 0 ? strrchr(SCRIPTS[r.first], '/') + 1 : "?") + "@" +
                       std::to_string(r.second);
            for (auto &r : due)
                want += std::string(" ") + (strrchr(SCRIPTS[r.first], '/') + 1) + "@" + std::to_string(r.second);
            complain(i, "ran [" + got + " ], the rules call for [" + want + " ] (script@queries before it)");
        }
    }
    return errors;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: random_scenarios BUTTONSIM DAEMON PRELOAD [--passes N] [--seed S] [-- options]\n");
        return 2;
    }
    std::string runner = argv[1], daemon = argv[2], preload = argv[3];
    long total_passes = 100000;
    uint64_t seed = 20261220;
    std::vector<std::string> extra;
    for (int i = 4; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--passes" && i + 1 < argc)
            total_passes = atol(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = strtoull(argv[++i], nullptr, 10);
        else if (a == "--")
            for (i++; i < argc; i++)
                extra.push_back(argv[i]);
    }
    // Printed first so that a failing run can be repeated with --seed.
    printf("seed %" PRIu64 ", %ld passes\n", seed, total_passes);
    std::mt19937_64 rng(seed);
    char dir_template[] = "/tmp/random-scenarios.XXXXXX";
    if (!mkdtemp(dir_template)) {
        perror("mkdtemp");
        return 2;
    }
    std::string dir = dir_template;
    long passes_run = 0;
    int failures = 0;
    for (int n = 1; passes_run < total_passes; n++) {
        std::string scn = dir + "/scenario" + std::to_string(n) + ".scn", log = dir + "/driver" + std::to_string(n) + ".log";
        std::ofstream(scn) << make_scenario(rng, 2500 * SECOND);
        std::vector<std::string> args = {runner, "--quiet", "--daemon", daemon, "--preload", preload, "--log", log};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(scn);
        std::string out_path = dir + "/out" + std::to_string(n) + ".txt";
        // Text still buffered here would be copied into the child and written a second time when
        // freopen flushes it.
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(out_path.c_str(), "w", stdout) || !freopen(out_path.c_str(), "a", stderr))
                _exit(126);
            std::vector<char *> av;
            // The pointers lead into args, which must stay unchanged until execv.
            for (std::string &s : args)
                av.push_back(&s[0]);
            av.push_back(nullptr);
            execv(av[0], av.data());
            _exit(127);
        }
        int status = 0;
        // The log is read only after the runner has ended, so it is no longer growing.
        waitpid(pid, &status, 0);
        std::vector<pass> passes = read_passes(log);
        passes_run += long(passes.size());
        int errors = check(passes, scn);
        bool runner_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        printf("scenario %d: %zu passes, %s%s\n", n, passes.size(), runner_ok ? "buttonsim ok" : "buttonsim FAILED",
               errors ? (", " + std::to_string(errors) + " rule violations").c_str() : "");
        if (!runner_ok) {
            std::ifstream out(out_path);
            std::string line;
            while (std::getline(out, line))
                if (line.rfind("FAILED", 0) == 0 || line.rfind("buttonsim:", 0) == 0)
                    fprintf(stderr, "%s\n", line.c_str());
        }
        // An empty log fails even when the runner reports success, since nothing was checked. The
        // scenario and log are kept for study.
        if (!runner_ok || errors || passes.empty()) {
            failures++;
            fprintf(stderr, "kept %s and %s; seed %" PRIu64 "\n", scn.c_str(), log.c_str(), seed);
            // Also ends the loop when runs yield no passes and total_passes would not be reached.
            if (failures >= 3)
                break;
            continue;
        }
        unlink(scn.c_str());
        unlink(log.c_str());
        unlink(out_path.c_str());
    }
    if (failures == 0)
        rmdir(dir.c_str());
    printf("%ld passes in all, %s\n", passes_run, failures ? "FAILED" : "every pass as the rules say");
    return failures ? 1 : 0;
}
