// SPDX-License-Identifier: MIT
// judge_run and close_panel: the timeline and every expectation, the run's
// pictures; the panel's summary and the recorded session.
#include "panel.h"
#include "run.h"
#include "run_picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Splits a run's environment text into names and values, cutting each word at its first '=': "A=1
// B=x=y" gives A → "1" and B → "x=y". Words without '=' are dropped, and a name that comes twice
// keeps its last value.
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

// Takes a raw wait status, not an exit code. The exit code and the signal number share its bits,
// so each is read only after its own test, WIFEXITED or WIFSIGNALED, has held. The text is phrased
// to follow a subject, as in "it exited with status 1".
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
    // script_trouble gives an empty string for a run with nothing to report, and then the line
    // ends after the pass number.
    std::string trouble = script_trouble(r);
    printf("%s%10s  => %s   (pass %lu)%s\n", indent, seconds(r.t).c_str(), r.cmd.c_str(), r.pass,
           trouble.empty() ? "" : ("   " + trouble).c_str());
}

// Merges two lists by time, the scenario's events and the passes, with each pass's script runs
// under it. Quiet mode drops the table of passes but still prints events and script runs. Both
// lists are taken to be in time order, since the walk only goes forward.
void print_timeline(const log_state &st, bool quiet)
{
    if (!quiet)
        printf("%4s  %10s  %4s  %5s  %5s  %9s\n", "pass", "time", "tick", "power", "reset", "one-touch");
    // Shared with the lambda by reference, so a later call goes on where the previous one stopped
    // and an event is printed once.
    int ev = 0;
    auto print_events_until = [&](int64_t t) {
        // An event at exactly a pass's time is printed above that pass, because the test is <=.
        // Events later than the last pass are not printed.
        for (; ev < scn.n_events && scn.events[ev].t_us <= t; ev++) {
            const scn_event &e = scn.events[ev];
            std::string what;
            // Only a jump of zero or more gets a sign here; a backward one relies on the sign that
            // comes with the negative number.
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
        // p.runs holds indexes into st.runs, not the runs themselves.
        for (size_t i : p.runs)
            print_script_run("      ", st.runs[i]);
    }
}

// Real scripts that did not run, or failed: each named, with what happened.
void check_script_statuses(const log_state &st, std::vector<std::string> &failures)
{
    // Used for scenario runs and panel sessions alike. It looks at how a script ended, whether or
    // not an expectation took the run, so one run can give a failure here and another in
    // check_expectations.
    for (const script_run &r : st.runs) {
        std::string trouble = script_trouble(r);
        if (!trouble.empty())
            failures.push_back(r.cmd + " at " + seconds(r.t) + " (pass " + std::to_string(r.pass) + "): " + trouble);
    }
}

// The command that started the service returned 0 at once, as from init;
// with --foreground, it ran until the scenario's end, and its stop ended it
// with 0 and left nothing of the service.
void check_start(const options &opt, const log_state &st, const outcome &out, std::vector<std::string> &failures)
{
    // Foreground runs are judged wholly inside this branch, by how the command reacted to being
    // stopped. The rest of the function is about a command that returns while the service lives
    // on.
    if (!opt.foreground.empty()) {
        std::string cmd = split_words(opt.foreground)[0];
        // Not stopped means that the command was gone before the scenario's end. Its status is
        // added to the message only if one was collected under its pid.
        if (!out.stopped) {
            auto it = out.statuses.find(out.first);
            failures.push_back(cmd + " ended before the scenario did" +
                               (it == out.statuses.end() ? "" : ": it " + describe_status(it->second)));
        } else if (out.stop_status < 0) {
            // A negative stop_status means that no status was collected in the time allowed, so
            // there is nothing to decode and the checks below are skipped.
            failures.push_back(cmd + " did not end within 10 s of SIGTERM");
        } else {
            printf("%s stopped with SIGTERM: it %s after %.0f ms%s\n", cmd.c_str(),
                   describe_status(out.stop_status).c_str(), out.stop_us / 1000.0,
                   out.left_after_stop.empty() ? ", and nothing of the service is left" : "");
            // The status and the leftovers are judged apart: a command that exits with 0 but
            // leaves processes behind still fails, and one that does both wrong gives two
            // failures.
            if (!WIFEXITED(out.stop_status) || WEXITSTATUS(out.stop_status) != 0)
                failures.push_back(cmd + " stopped with SIGTERM: it " + describe_status(out.stop_status) +
                                   ", not with status 0");
            if (!out.left_after_stop.empty())
                failures.push_back(cmd + " stopped with SIGTERM, and left of the service's process group:" +
                                   out.left_after_stop);
        }
        return;
    }
    // When the started process is itself the service, it has no early return to judge; check_exit
    // deals with its end.
    if (service_pid(st, out) == long(out.first))
        return;
    auto it = out.statuses.find(out.first);
    // Three cases fail here: no status collected, an end by signal, and an exit code other than 0.
    // WEXITSTATUS is reached only once the two tests before it have passed.
    if (it == out.statuses.end() || !WIFEXITED(it->second) || WEXITSTATUS(it->second) != 0)
        failures.push_back("the command started " +
                           (it == out.statuses.end() ? "did not return" : describe_status(it->second)) +
                           ", not with status 0");
}

void print_header(const options &opt, const run_env &env, const log_state &st, const outcome &out)
{
    char start_text[40];
    // A virtual run starts at the date the scenario gives, a real one at the wall time noted in
    // env when it began.
    scenario_format_wall(opt.real_time ? env.t0_wall : scn.start_wall_us, start_text, sizeof start_text);
    printf("scenario %s: %s time, clock at %s, ends at %s; release reported %s\n", opt.scenario_path.c_str(),
           opt.real_time ? "real" : "virtual", start_text, seconds(scn.end_us).c_str(),
           scn.release_once ? "once, then 0, as the kernel module does (the line 'release reported while up' "
                              "reports 3 for as long as the button is up)"
                            : "while up, the default (the line 'release reported once' reports 3 once, then 0, "
                              "as the kernel module does)");
    long service = service_pid(st, out);
    // A service pid other than the first process's means that the command handed over to another
    // process, so both pids are shown with the time the command took to return.
    if (service != long(out.first)) {
        auto it = out.statuses.find(out.first);
        std::string how = it == out.statuses.end() ? "did not return" : describe_status(it->second);
        printf("started as pid %ld, which %s after %.1f ms; the service runs as pid %ld\n", long(out.first), how.c_str(),
               out.first_return_us / 1000.0, service);
    } else {
        printf("the service runs in the foreground as pid %ld%s\n", service,
               st.forks.empty() ? "" : (", fork() returned " + st.forks[0]).c_str());
    }
    // A negative descriptor means that no open succeeded. open_failed then tells a refused open
    // from none attempted, for which no line is printed here.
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
    // Flags are judged only after at least one open. A service that never opened the device gets
    // the one failure above, not a second about flags that nobody passed.
    if (st.device_opens > 0 && st.device_flags != EXPECTED_OPEN_FLAGS)
        failures.push_back("/dev/buttons was opened with flags " + std::to_string(st.device_flags) +
                           ", not read-write alone (" + std::to_string(EXPECTED_OPEN_FLAGS) + ")");
    // The string names what received the device's descriptor number. That number can be handed out
    // again only after it was closed, so a text here shows that the service did not keep the
    // device open.
    if (!st.device_fd_reused.empty())
        failures.push_back("the device's descriptor " + std::to_string(st.device_fd) + " was given to " +
                           st.device_fd_reused);
    int bad_passes = 0;
    // The order counts as well as the contents: vectors compare element by element, so reset
    // before power is as wrong as a missing query.
    std::vector<unsigned long> want = {POWER_REQUEST, RESET_REQUEST, ONE_TOUCH_REQUEST};
    for (const pass_record &p : st.passes) {
        // The scenario's end can cut the last pass short between its queries and its sleep, so
        // that pass is not judged. Comparing addresses picks out just the last element.
        if (&p == &st.passes.back() && st.ended)
            continue;
        // True for a pass with no queries at all; such a pass is caught by the comparison with
        // want instead.
        bool fds_ok = std::all_of(p.request_fds.begin(), p.request_fds.end(),
                                  [&](int fd) { return fd == st.device_fd; });
        // The sleep list must hold exactly one entry of the expected length, so a pass with no
        // sleep, with two, or with one of another length is bad.
        if (p.requests == want && fds_ok && p.sleeps == std::vector<long>{EXPECTED_SLEEP_US})
            continue;
        // Only the first five bad passes are reported. A service that goes wrong in one pass tends
        // to do so in the following ones, and hundreds of equal lines would bury the other
        // failures.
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
    // A status collected for the service counts as its own end only when out.killed is not set;
    // otherwise the end came from outside and says nothing about the service.
    bool ended_itself = !out.killed && service_status != out.statuses.end();
    const scn_expect *expect_exit = nullptr;
    // If the scenario has several exit expectations, the last one is used. Its count field holds
    // the expected exit status.
    for (int i = 0; i < scn.n_expects; i++)
        if (scn.expects[i].kind == SCN_EXPECT_EXIT)
            expect_exit = &scn.expects[i];
    if (out.timed_out)
        failures.push_back("no end of the scenario after " + std::to_string(int(opt.timeout_s)) +
                           " s of real time; the service was ended");
    if (ended_itself) {
        std::string how = describe_status(service_status->second);
        // The time shown is the start of the last recorded pass, the nearest known instant before
        // the end.
        printf("\nthe service %s at %s\n", how.c_str(),
               st.passes.empty() ? "its start" : seconds(st.passes.back().t).c_str());
        // An end by itself is a failure unless the scenario expects one, even with status 0. When
        // one is expected, it must be a normal exit with that status; death by a signal does not
        // match.
        if (!expect_exit)
            failures.push_back("the service " + how + " before the scenario ended");
        else if (!WIFEXITED(service_status->second) || WEXITSTATUS(service_status->second) != expect_exit->count)
            failures.push_back(opt.scenario_path + ":" + std::to_string(expect_exit->line) + ": expected exit status " +
                               std::to_string(expect_exit->count) + ", but the service " + how);
    } else if (expect_exit && !out.timed_out) {
        // After a timeout this is not added, since the timeout has already been reported above.
        failures.push_back(opt.scenario_path + ":" + std::to_string(expect_exit->line) +
                           ": expected the service to end by itself; it ran until the scenario ended");
    }
}

void print_output(const outcome &out)
{
    if (out.output.empty())
        return;
    printf("\nthe service's standard output:\n");
    // Folds runs of equal neighbouring lines: a, a, b, a prints as "a (2 lines)", b, a. The loop
    // has no step of its own; j starts at i and passes at least that one line, so i = j moves
    // forward.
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
    // The file can already hold text from before this run, so reading starts at the offset noted
    // for it.
    fseeko(f, env.script_output_from, SEEK_SET);
    char line[1024];
    bool any = false;
    while (fgets(line, sizeof line, f)) {
        // The heading waits for the first line read, so scripts that wrote nothing leave no empty
        // section.
        if (!any)
            printf("\nthe scripts' output (standard output and error):\n");
        any = true;
        // fgets hands over at most 1023 characters at a time. A piece without a newline, from a
        // longer line or an unfinished last one, gets one here, so a line of 1500 characters shows
        // as two.
        printf("  %s%s", line, strchr(line, '\n') ? "" : "\n");
    }
    fclose(f);
    if (!opt.script_output.empty())
        printf("\nbuttonsim: the scripts' output is kept in %s\n", opt.script_output.c_str());
}

// The window a script expectation takes its run from: in real time, later
// by the slack of real_time_slack once for each pass up to the window's end
// (or by --tolerance), and for an exact instant as far early too.
int64_t window_slack(const options &opt, const scn_expect &e, int64_t per_pass_us)
{
    if (!opt.real_time)
        return 0;
    // A negative tolerance means that none was given. Zero is a real choice and gives windows
    // without slack.
    if (opt.tolerance_s >= 0)
        return int64_t(opt.tolerance_s * 1e6);
    // Lateness adds up from pass to pass, so the slack grows with the number of passes up to the
    // window's end. With a sleep of 500000 µs, 2000 µs per pass and a window ending at 1500000,
    // that is 2000 * (3 + 1) = 8000 µs.
    return per_pass_us * (e.t_to / EXPECTED_SLEEP_US + 1);
}

void script_window(const options &opt, const scn_expect &e, int64_t per_pass_us, int64_t &from, int64_t &to)
{
    int64_t slack = window_slack(opt, e, per_pass_us);
    // With 8000 µs of slack, an exact 1500000 becomes 1492000..1508000, while a range
    // 1000000..1500000 becomes 1000000..1508000: only an exact instant opens early.
    from = e.t_from - (e.exact ? slack : 0);
    to = e.t_to + slack;
}

// A script expectation takes the first run of its script in its window that
// no other took.
verdict match_script_expectation(const options &opt, const scn_expect &e, int64_t slack_us, log_state &st)
{
    int64_t from, to;
    script_window(opt, e, slack_us, from, to);
    verdict v;
    v.line = e.line;
    v.text = e.text;
    v.is_script = true;
    // The verdict keeps the window as the scenario wrote it, without the slack, while the match
    // below uses the widened one.
    v.from = e.t_from;
    v.to = e.t_to;
    for (script_run &r : st.runs)
        if (!r.matched && r.cmd == e.text && r.t >= from && r.t <= to) {
            // Marking the run in st is what keeps a second, equal expectation from taking it too:
            // two lines for the same script need two runs. It also means that the order of the
            // expectations decides who gets which run.
            r.matched = true;
            v.ok = true;
            v.at = r.t;
            break;
        }
    return v;
}

// One that took none is one fault: its line names the run of its script
// nearest its window that no line took, which is then not also reported as
// unexpected.
void report_script_expectation(const options &opt, const scn_expect &e, int64_t per_pass_us, log_state &st,
                               verdict &v, std::vector<std::string> &failures)
{
    // Must run after the last call of match_script_expectation. Earlier, it could name a run that
    // a later expectation would still take.
    script_run *nearest = nullptr;
    int64_t best = INT64_MAX;
    std::string seen;
    for (script_run &r : st.runs) {
        if (r.cmd != e.text)
            continue;
        seen += " " + seconds(r.t) + (r.matched ? " (matched elsewhere)" : "");
        // The distance to the window as written, 0 inside it. For a window of 2 to 3 s, a run at
        // 1.5 s is 0.5 s away and one at 3.2 s is 0.2 s away, so the second is named. On a tie the
        // earlier run in the list stays.
        int64_t d = r.t < e.t_from ? e.t_from - r.t : r.t > e.t_to ? r.t - e.t_to : 0;
        if (!r.matched && !r.reported && d < best) {
            best = d;
            nearest = &r;
        }
    }
    if (nearest) {
        // Keeps the next unmet expectation from naming the same run, and the "no more" check from
        // reporting it again.
        nearest->reported = true;
        v.at = nearest->t;
    }
    int64_t slack = window_slack(opt, e, per_pass_us);
    std::string slack_text = slack > 0 ? " (and " + seconds(slack) + " of real-time slack)" : "";
    failures.push_back(opt.scenario_path + ":" + std::to_string(e.line) + ": expected " + e.text + " at " +
                       seconds(e.t_from) + (e.exact ? "" : ".." + seconds(e.t_to)) + slack_text + "; it ran" +
                       (seen.empty() ? " never" : " at" + seen));
}

void check_expectations(const options &opt, log_state &st, const outcome &out, int64_t slack_us,
                        std::vector<std::string> &failures, std::vector<verdict> &verdicts)
{
    bool no_more = false;
    // Positions are kept rather than pointers, because verdicts still grows and may move its
    // elements. The two vectors run in step: entry k of both belongs to the same expectation.
    std::vector<size_t> unmet; // script expectations that took no run: verdict, expectation
    std::vector<int> unmet_expect;
    for (int i = 0; i < scn.n_expects; i++) {
        const scn_expect &e = scn.expects[i];
        std::string where = opt.scenario_path + ":" + std::to_string(e.line) + ": ";
        // Checks below add failures as they find them; the verdict is good if the count has not
        // changed by the end of this turn.
        size_t before = failures.size();
        verdict v;
        v.line = e.line;
        // Only noted here, so it applies to the whole run wherever the line stands in the
        // scenario.
        if (e.kind == SCN_EXPECT_NO_MORE) {
            no_more = true;
            continue;
        } else if (e.kind == SCN_EXPECT_SCRIPT) {
            verdicts.push_back(match_script_expectation(opt, e, slack_us, st));
            if (!verdicts.back().ok) {
                unmet.push_back(verdicts.size() - 1);
                unmet_expect.push_back(i);
            }
            continue;
        } else if (e.kind == SCN_EXPECT_LINES) {
            // Counts whole lines equal to the text, not lines containing it, and the number must
            // match exactly: too many fail as well as too few.
            long n = long(std::count(out.output.begin(), out.output.end(), std::string(e.text)));
            v.text = std::to_string(e.count) + " lines \"" + e.text + "\"";
            if (n != e.count)
                failures.push_back(where + "expected " + std::to_string(e.count) + " lines \"" + e.text +
                                   "\", saw " + std::to_string(n));
        } else if (e.kind == SCN_EXPECT_ENVIRONMENT) {
            v.text = std::string("environment ") + e.text;
            if (st.runs.empty())
                failures.push_back(where + "no script ran, so no environment to check");
            // Each run of a script is checked against each expected variable, and variables that
            // the expectation does not name are ignored. Looking up a missing name in have yields
            // an empty string, so it is compared and printed as an empty value.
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
    // Once every expectation has taken its run, each unmet one names its own.
    for (size_t k = 0; k < unmet.size(); k++)
        report_script_expectation(opt, scn.expects[unmet_expect[k]], slack_us, st, verdicts[unmet[k]], failures);
    // What is left over is a run that no expectation took and no unmet one named. It gets a
    // verdict of its own, with its window shrunk to its own time, so that the pictures have it
    // too.
    if (no_more)
        for (const script_run &r : st.runs)
            if (!r.matched && !r.reported) {
                failures.push_back("unexpected: " + r.cmd + " at " + seconds(r.t) + " (pass " +
                                   std::to_string(r.pass) + ")");
                verdict v;
                v.text = r.cmd;
                v.is_script = true;
                v.from = v.to = v.at = r.t;
                verdicts.push_back(v);
            }
}

// How late the passes of a real-time run came: the most that one pass ran
// over its sleep. A pass that ran a script is left out: its time is the
// script's. Zero in virtual time.
int64_t real_time_slack(const options &opt, const log_state &st)
{
    int64_t worst = 0;
    if (!opt.real_time)
        return 0;
    // Pass i is late by its distance from the previous pass less the sleep: starts at 1000000 and
    // 1502300 with a sleep of 500000 give 2300 µs. Starting worst at 0 keeps the slack from going
    // negative, and fewer than two passes give 0.
    for (size_t i = 1; i < st.passes.size(); i++)
        if (st.passes[i - 1].runs.empty())
            worst = std::max(worst, st.passes[i].t - st.passes[i - 1].t - EXPECTED_SLEEP_US);
    return worst;
}

// The run's last instant: the scenario's end, or what the record reached.
int64_t run_end(const log_state &st)
{
    int64_t end = st.passes.empty() ? 0 : st.passes.back().t;
    // A script still running at the end has no end time, so its start is used.
    for (const script_run &r : st.runs)
        end = std::max(end, r.done ? r.end_t : r.t);
    // The scenario's end counts only if the run got there. INT64_MAX is kept out because it would
    // stretch the picture without limit.
    return st.ended && scn.end_us < INT64_MAX ? std::max(end, scn.end_us) : end;
}

// The pictures asked for; false, with the reason printed, when one could
// not be written.
bool write_pictures(const options &opt, const run_picture &pic, bool failed)
{
    std::string err;
    bool ok = true;
    // Each picture is tried even if the one before could not be written, so one bad path does not
    // cost the others.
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

} // namespace

// The order matters: the slack is measured before the expectations use it, the expectations mark
// the runs in st, and the pictures come last because they need the verdicts and the final count of
// failures. The failures themselves are printed at the very end, after the timeline they refer to.
int judge_run(const options &opt, const run_env &env, log_state &st, const outcome &out)
{
    std::vector<std::string> failures;
    if (!opt.keep_log.empty())
        fprintf(stderr, "buttonsim: the driver's record is in %s\n", opt.keep_log.c_str());
    if (!opt.quiet)
        print_header(opt, env, st, out);
    check_start(opt, st, out, failures);
    if (!st.errors.empty())
        failures.push_back(st.errors);
    // No start pid in the record means that the driver logged no start in the service, so the
    // checks that follow have little or nothing to read.
    if (st.start_pid == 0)
        failures.push_back("the simulated driver was not loaded into " + opt.daemon);
    print_timeline(st, opt.quiet);
    check_the_service_works(st, failures);
    check_exit(opt, st, out, failures);
    print_output(out);
    print_script_output(opt, env);
    std::vector<verdict> verdicts;
    int64_t slack_us = real_time_slack(opt, st);
    if (opt.real_time && scn.n_expects > 0) {
        if (opt.tolerance_s >= 0)
            printf("\nreal time: each window closes %.3f s later (--tolerance)\n", opt.tolerance_s);
        else
            printf("\nreal time: each window closes %.1f ms later for each pass up to its end: the most a pass "
                   "ran over its %ld ms sleep\n", slack_us / 1000.0, EXPECTED_SLEEP_US / 1000);
    }
    check_expectations(opt, st, out, slack_us, failures, verdicts);
    check_script_statuses(st, failures);
    if (!st.runs.empty() && !opt.quiet)
        printf("\nwhat the scripts would see: %s\n", st.runs.front().env.c_str());
    std::string counts = count_of(st.passes.size(), "pass", "passes") + ", " +
                         count_of(st.runs.size(), "script run", "scripts run");
    printf("\n%s\n", counts.c_str());
    run_picture pic;
    // Without a '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is used;
    // "a/b.txt" becomes "b.txt".
    pic.title = opt.scenario_path.substr(opt.scenario_path.rfind('/') + 1) + ": " + counts;
    // The picture only points to the scenario and the record, so both must outlive the writing
    // below.
    pic.scn = &scn;
    pic.st = &st;
    pic.presses = scenario_presses(scn);
    pic.verdicts = verdicts;
    pic.end = run_end(st);
    pic.failed = !failures.empty();
    bool pictures = write_pictures(opt, pic, pic.failed);
    if (failures.empty()) {
        printf("ok\n");
        // A picture that could not be written makes the exit status EXIT_FAILED even though the
        // run itself passed and printed "ok".
        return pictures ? 0 : EXIT_FAILED;
    }
    for (const std::string &f : failures)
        printf("FAILED: %s\n", f.c_str());
    return EXIT_FAILED;
}

// The panel's end: the terminal back, what ran, and the recorded session.
int close_panel(const options &opt, run_env &env, const log_state &st)
{
    // Has to come before the first printf: text written while the panel's alternate screen is up
    // would vanish with it.
    panel_close(*env.pn);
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
    // A session has no scripted presses, so the picture takes the ones that the keys made. It
    // carries no verdicts either, as nothing was expected.
    pic.presses = env.pn->edges;
    pic.end = run_end(st);
    // Settled before the pictures are written, so it reflects the scripts alone; a picture that
    // fails is added to the failures afterwards.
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
