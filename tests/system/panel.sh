#!/bin/sh
# SPDX-License-Identifier: MIT
# The live panel as a person uses it, in a terminal of tmux: keys in with
# send-keys, the screen read back with capture-pane.
# usage: panel.sh BUTTONSIM DAEMON PRELOAD
set -u
here=$(cd "$(dirname "$0")" && pwd)
runner=$1 daemon=$2 preload=$3
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed (Debian package tmux)"; exit 77; }
tmp=$(mktemp -d /tmp/button-panel.XXXXXX)
sock=$tmp/tmux
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }
screen() { tmux -S "$sock" capture-pane -p -t panel; }
keys() { tmux -S "$sock" send-keys -t panel "$@"; }
# Waits up to 10 s for the screen to show a line matching $1.
wait_for() {
    n=100
    while [ "$n" -gt 0 ]; do
        screen | grep -q -- "$1" && return 0
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}
# A word quoted for the shell in tmux, whatever the path holds.
q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
run="$(q "$runner") --panel --daemon $(q "$daemon") --preload $(q "$preload")"
# Every process of this test's runs carries the mark in its environment:
# the panel, the service and the scripts.
mark=BUTTON_PANEL_TEST=$tmp
qmark=BUTTON_PANEL_TEST=$(q "$tmp")
left() { grep -l -s -a "$mark" /proc/[0-9]*/environ | grep -v "/proc/$$/" | cut -d/ -f3 | tr '\n' ' '; }

# Not a terminal, or one too narrow: it says so and exits 2.
"$runner" --panel --daemon "$daemon" --preload "$preload" </dev/null >"$tmp/not-a-tty" 2>&1
rc=$?
[ "$rc" -eq 2 ] && grep -q "needs a terminal" "$tmp/not-a-tty" || no "without a terminal: exit $rc, $(cat "$tmp/not-a-tty")"

tmux -S "$sock" new-session -d -s panel -x 100 -y 32 sh
keys "stty cols 40; $run; echo narrow-exit=\$?; stty cols 100" Enter
wait_for "narrow-exit=[0-9]" || no "in a narrow terminal the panel did not end"
screen | grep -q "narrow-exit=2" && screen | grep -q "the terminal is 40x" || no "in a narrow terminal: $(screen | grep -e narrow-exit -e buttonsim:)"
keys "export $qmark; cd $(q "$tmp") && (umask 077; $run --record $(q "$tmp/session.scn") --vcd $(q "$tmp/session.vcd") --svg $(q "$tmp/session.svg")); echo panel-exit=\$?" Enter
wait_for "button_daemon, live" || { screen; echo "NO: the panel did not come up"; exit 1; }

# One-touch held for 2.5 s at least, until its script shows.
keys o
sleep 2.5
wait_for "one_touch_button" || no "one-touch held: its script did not show"
keys o
sleep 1.5
n=$(screen | grep -c "one_touch_button")
[ "$n" -eq 1 ] || no "one_touch_button shows $n times, not once"

# A short reset press: seen by the service, runs nothing.
keys r
sleep 1
keys r
sleep 1.5
screen | grep -q "system-script/reset" && no "a short reset press showed its script"

# Power held until its LED action shows, then let go: the shutdown shows once,
# and once more for a tap too short for any pass to see it down.
shutdowns() { screen | grep -cE 'system-script/shutdown( |$)'; }
keys p
wait_for "shutdown_led_action" || no "power held: its LED action did not show"
keys p
wait_for 'system-script/shutdown\( \|$\)' || no "power let go: the shutdown did not show"
sleep 1.5
[ "$(shutdowns)" -eq 1 ] || no "one release: the shutdown shows $(shutdowns) times"
keys p p
sleep 1.5
[ "$(shutdowns)" -eq 2 ] || no "a tap: the shutdown shows $(shutdowns) times in all, not 2"
screen | sed -n '/scripts the service ran/,$p'
[ -n "$(left)" ] || no "the running service is not found by its mark"

# While it waits for keys and passes, the panel idles: the CPU time of its
# processes (the panel, its runner, the service) is a small part of the
# oldest one's age. A loop that spins takes a whole core, near 100%.
hz=$(getconf CLK_TCK)
for p in $(left); do cat "/proc/$p/stat" 2>/dev/null; echo; done |
    awk -v hz="$hz" -v up="$(cut -d' ' -f1 /proc/uptime)" '
        NF { sub(/.*\) /, ""); cpu += $12 + $13; age = up - $20 / hz; if (age > oldest) oldest = age }
        END {
            printf "CPU time of the panel: %.2f s in %.1f s of wall time, %.1f%%\n", cpu / hz, oldest, 100 * cpu / hz / oldest
            exit cpu / hz > 0.25 * oldest }' ||
    no "the panel kept the CPU busy while it waited (bound: 25%)"

keys q
wait_for "panel-exit=[0-9]" || no "q did not end the panel"
screen | grep -q "panel-exit=0" || no "the panel did not exit 0: $(screen | grep panel-exit)"
[ -z "$(left)" ] || no "left after q: $(left)"

# The terminal is the shell's again: it echoes what is typed, lines are cooked.
keys "stty -a | tr ' ;' '\\n\\n' | grep -x -e -icanon -e -echo; echo typed-\$((6 * 7))" Enter
wait_for "^typed-42" || no "the shell did not run a command after the panel"
screen | grep -q -x -e "-icanon" -e "-echo" && no "the terminal is left without echo or line editing"

echo "--- the recorded session:"
cat "$tmp/session.scn"
mode() { stat -c %a "$1" 2>/dev/null; }
[ "$(mode "$tmp/session.scn")" = 644 ] || no "the recording is mode $(mode "$tmp/session.scn") under umask 077, not 644"
# The session's pictures: the waveform has the keys pressed and the script,
# the diagram is XML (read back and rendered by system.pictures).
grep -q '^\$var wire 1 [^ ]* one_touch \$end$' "$tmp/session.vcd" 2>/dev/null &&
    grep -q '^\$var wire 1 [^ ]* script_one_touch_button \$end$' "$tmp/session.vcd" ||
    no "the session's waveform has no one_touch and script signals"
id=$(sed -n 's/^\$var wire 1 \([^ ]*\) one_touch \$end$/\1/p' "$tmp/session.vcd")
[ -n "$id" ] && [ "$(grep -cxF "1$id" "$tmp/session.vcd")" -ge 1 ] || no "the session's waveform does not show one-touch pressed"
grep -q '<title>panel session: ' "$tmp/session.svg" 2>/dev/null || no "the session has no diagram"
# The tap is written as a press and a release in one pass when no pass saw
# it down, as is usual; on a slow machine a pass may see it down.
grep -q "one-touch  *down" "$tmp/session.scn" && grep -q "reset  *down" "$tmp/session.scn" &&
    [ "$(grep -c "power  *up " "$tmp/session.scn")" -eq 2 ] ||
    no "the recording lacks the presses"
# Replayed as the panel's closing hint says, from the folder it was printed in.
hint=$(tmux -S "$sock" capture-pane -p -J -t panel | sed -n 's/^buttonsim: the session is in .*; replay it with: //p')
[ -n "$hint" ] || no "the panel gave no hint to replay the session"
# shellcheck disable=SC2086 # the hint's words
(cd "$tmp" && $hint --quiet) || no "the recorded session does not replay with: $hint"

# With real scripts: one that fails, marked on the panel as it ends; one
# that writes and then runs on, which q ends too.
# Where no private mount namespace can be made, that part is skipped, as
# system.real_scripts skips, and the reason shown.
keys "clear; (umask 0; $run --scripts $(q "$here/panel-scripts") --script-output $(q "$tmp/out.log")); echo panel-exit=\$?" Enter
wait_for "button_daemon, live\|panel-exit=77" || no "the panel with --scripts did not come up"
scripts_skipped=
if screen | grep -q "panel-exit=77"; then
    scripts_skipped="the panel with --scripts: no private mount namespace can be made here ($(screen | grep -m1 'buttonsim:'))"
else
    # Power stays down: a release would run the shutdown, which is not there.
    keys p
    wait_for "shutdown_led_action.*FAILED: exit 4" || no "power held with --scripts: the failed LED action is not marked"
    keys o
    sleep 2.5
    wait_for "one_touch_button   running" || no "one-touch held with --scripts: its script did not show as running"
fi
if [ "$fail" -eq 0 ] && [ -z "$scripts_skipped" ]; then
    sleep 0.5
    keys q
    wait_for "panel-exit=[0-9]" || no "q did not end the panel with --scripts"
    screen | grep -q "panel-exit=1" || no "the panel with a failed script did not exit 1"
    screen | grep -q "^FAILED: .*shutdown_led_action.*exit 4$" || no "the panel's summary does not name the failed script"
    grep -q "one-touch pressed, from the real script" "$tmp/out.log" 2>/dev/null || no "the script's output is not in --script-output"
    grep -q "no LED here, from the real script" "$tmp/out.log" 2>/dev/null || no "the script's standard error is not in --script-output"
    [ "$(mode "$tmp/out.log")" = 644 ] || no "--script-output is mode $(mode "$tmp/out.log") under umask 0, not 644"
    [ -z "$(left)" ] || no "left after q with --scripts: $(left)"
fi
[ "$fail" -eq 0 ] || { screen; exit 1; }

# The terminal goes away under a running panel: nothing of it is left.
keys "clear; $run; echo panel-exit=\$?" Enter
wait_for "button_daemon, live" || no "the panel did not come up a third time"
tmux -S "$sock" kill-server
n=50
while [ -n "$(left)" ] && [ "$n" -gt 0 ]; do sleep 0.1; n=$((n - 1)); done
[ -z "$(left)" ] || no "left after the terminal went away: $(left)"
[ "$fail" -eq 0 ] || exit 1
echo "ok: the panel showed one-touch's script once, a failed script as it failed, nothing for a short reset press, one shutdown per release and per tap, q left nothing, the terminal works, the session replays; a lost terminal leaves nothing either"
[ -z "$scripts_skipped" ] || { echo "SKIPPED: $scripts_skipped"; exit 77; }
