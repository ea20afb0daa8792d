#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the service in real time with the scripts of scripts/ at their real
# paths, then checks what the scripts themselves recorded; the run says how
# much later its windows close, from how late its passes came; a window
# that closes before the script, by more than that, still fails.
# usage: real_scripts.sh BUTTONSIM DAEMON PRELOAD
set -u
here=$(cd "$(dirname "$0")" && pwd)
runner=$1 daemon=$2 preload=$3
BUTTON_TEST_LOG=$(mktemp /tmp/button-scripts.XXXXXX)
export BUTTON_TEST_LOG
trap 'rm -f "$BUTTON_TEST_LOG"' EXIT

said=$(mktemp /tmp/button-said.XXXXXX)
trap 'rm -f "$BUTTON_TEST_LOG" "$said"' EXIT
started=$(date +%s%N)
"$runner" --quiet --daemon "$daemon" --preload "$preload" --scripts "$here/scripts" "$here/real_scripts.scn" >"$said"
rc=$?
ended=$(date +%s%N)
cat "$said"
if [ "$rc" -eq 77 ]; then
    echo "SKIPPED: no private mount namespace can be made here (see the line above)"
    exit 77
fi
echo "--- what the scripts recorded:"
cat "$BUTTON_TEST_LOG"
[ "$rc" -eq 0 ] || exit "$rc"

# name, earliest and latest start in ms, from the press: 1.0 to 1.5 s of
# passes after a first pressed pass up to 0.5 s after the press, plus slack
# for a loaded machine.
awk '
    BEGIN { want["one_touch_button"] = "2000 3200"; want["reset"] = "8000 9200" }
    { runs[$1]++; at[$1] = $2; if ($3 != "cwd=/" || $4 != "umask=0000") { print "wrong environment: " $0; bad = 1 } }
    END {
        for (name in want) {
            split(want[name], w, " ")
            if (runs[name] != 1) { print name " ran " runs[name] + 0 " times, not once"; bad = 1 }
            else if (at[name] < w[1] || at[name] > w[2]) { print name " ran at " at[name] " ms, outside " w[1] "..." w[2]; bad = 1 }
        }
        for (name in runs) if (!(name in want)) { print name " ran, and should not have"; bad = 1 }
        exit bad
    }' "$BUTTON_TEST_LOG" || exit 1
echo "the scripts ran once each, inside their windows"
grep -Eq '^real time: each window closes [0-9.]+ ms later for each pass up to its end' "$said" ||
    { echo "NO: the real-time run did not say how much later its windows close"; exit 1; }
printf 'release reported once\n1.0s one-touch down\n3.0s one-touch up\n3.5s end\nexpect 1.0s..1.5s /etc/sysconfig/system-script/one_touch_button\n' >"$BUTTON_TEST_LOG.scn"
"$runner" --quiet --daemon "$daemon" --preload "$preload" --scripts "$here/scripts" "$BUTTON_TEST_LOG.scn" >"$said" 2>&1 &&
    { rm -f "$BUTTON_TEST_LOG.scn"; echo "NO: a window that closed 0.5 s before the script passed: $(cat "$said")"; exit 1; }
rm -f "$BUTTON_TEST_LOG.scn"
grep -q '^FAILED: .*expected /etc/sysconfig/system-script/one_touch_button at 1.000s..1.500s (and [0-9.]*s of real-time slack); it ran at' "$said" ||
    { echo "NO: the early window did not fail with its slack named: $(grep FAILED "$said")"; exit 1; }
echo "an early window fails: $(grep '^FAILED' "$said")"

# While it waits, the run idles: the CPU time of all its processes (buttonsim,
# the service and its scripts, each waited for) is a small part of the wall
# time. A runner that spins takes a whole core, near 100%.
times >"$BUTTON_TEST_LOG" # here, not in a pipe's subshell, which has no children of its own
awk -v wall_ns=$((ended - started)) 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    cpu = u[1] * 60 + u[2] + s[1] * 60 + s[2]; wall = wall_ns / 1e9
    printf "CPU time of the run: %.2f s in %.1f s of wall time, %.1f%%\n", cpu, wall, 100 * cpu / wall
    if (cpu > 0.25 * wall) { print "NO: the run kept the CPU busy while it waited (bound: 25%)"; exit 1 } }' "$BUTTON_TEST_LOG" || exit 1
