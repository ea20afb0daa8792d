#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# button_daemon_foreground with the simulated driver: a held button runs its
# script through it, and its stop at the end leaves nothing (buttonsim
# --foreground); the same stop while a real script runs, in real time; a
# service killed by a signal ends it with 128 + the signal; and a service
# that cannot start or cannot run ends it with 1 and one line.
# usage: foreground.sh BUTTONSIM DAEMON PRELOAD FOREGROUND
set -uo pipefail
runner=$1 daemon=$2 preload=$3 fg=$4
tmp=$(mktemp -d)
trap 'kill "$(cat "$tmp/fg.pid" 2>/dev/null)" 2>/dev/null; rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }
sim() { "$runner" --quiet --daemon "$daemon" --preload "$preload" --foreground "$fg" "$@"; }

# Held through the wrapper, in virtual time: the script once, in its window;
# the wrapper ran until the end, and its stop left nothing.
printf '1s one-touch down\n3s one-touch up\n4s end\nexpect 2s..3s /etc/sysconfig/system-script/one_touch_button\nexpect no more\n' \
    >"$tmp/held.scn"
sim "$tmp/held.scn" >"$tmp/held.out" 2>&1 || no "a held button through the wrapper: $(cat "$tmp/held.out")"
grep -q 'stopped with SIGTERM: it exited with status 0 after [0-9]* ms, and nothing of the service is left' "$tmp/held.out" ||
    no "the wrapper's stop was not seen: $(cat "$tmp/held.out")"
[ "$fail" -eq 0 ] && echo "ok: one-touch held through the wrapper ran its script once; $(grep -o 'stopped with.*' "$tmp/held.out")"

# The stop while a script runs, in real time with real scripts: the script
# ends with the service, and nothing of their group is left.
mkdir "$tmp/scripts"
for s in shutdown_led_action shutdown reset; do printf '#!/bin/sh\nexit 0\n' >"$tmp/scripts/$s"; done
printf '#!/bin/sh\nsleep 60\n' >"$tmp/scripts/one_touch_button"
chmod +x "$tmp/scripts"/*
printf '1s one-touch down\n3s one-touch up\n4s end\n' >"$tmp/long.scn"
sim --scripts "$tmp/scripts" --log "$tmp/long.log" "$tmp/long.scn" >"$tmp/long.out" 2>&1
rc=$?
if [ "$rc" -eq 77 ]; then
    echo "SKIPPED: no private mount namespace here for real scripts: $(grep -m1 buttonsim: "$tmp/long.out")"
    exit 77
fi
[ "$rc" -eq 0 ] || no "the stop during a script: $(cat "$tmp/long.out")"
grep -q 'system .*cmd=/etc/sysconfig/system-script/one_touch_button' "$tmp/long.log" && ! grep -q '^.* done ' "$tmp/long.log" ||
    no "the script was not running when the wrapper was stopped"
[ "$rc" -eq 0 ] && echo "ok: stopped while a script ran: $(grep -o 'stopped with.*' "$tmp/long.out")"

# Killed: the wrapper ends with 128 + the signal.
printf '100s end\n' >"$tmp/idle.scn"
for sig in KILL TERM SEGV; do
    LD_PRELOAD=$preload BUTTONSIM_MODE=real BUTTONSIM_SCENARIO=$tmp/idle.scn "$fg" "$daemon" 2>"$tmp/err" &
    echo $! >"$tmp/fg.pid"
    service=
    for _ in $(seq 100); do
        service=$(ps -o pid= --ppid "$(cat "$tmp/fg.pid")" | tr -d ' ')
        [ -n "$service" ] && break
        sleep 0.05
    done
    [ -n "$service" ] || { no "no service under the wrapper"; continue; }
    kill -"$sig" "$service"
    wait "$(cat "$tmp/fg.pid")"
    rc=$?
    want=$((128 + $(kill -l "$sig")))
    [ "$rc" -eq "$want" ] && echo "ok: the service killed by SIG$sig: the wrapper exited $rc" ||
        no "the service killed by SIG$sig: the wrapper exited $rc, not $want: $(cat "$tmp/err")"
done
rm -f "$tmp/fg.pid"

# Cannot start, or cannot run: 1, and one line that says why.
for case in "missing|$tmp/no-such-daemon|cannot start $tmp/no-such-daemon: No such file or directory" \
    "no device|$daemon|ended: /dev/buttons is not a character device"; do
    IFS='|' read -r name path line <<<"$case"
    [ "$name" != "no device" ] || [ ! -e /dev/buttons ] || { echo "(this machine has a /dev/buttons: the case without one is not run)"; continue; }
    "$fg" "$path" >"$tmp/out" 2>"$tmp/err"
    rc=$?
    if [ "$rc" -eq 1 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q "^button_daemon_foreground: .*$line" "$tmp/err" &&
        [ ! -s "$tmp/out" ]; then
        echo "ok: $name: exit 1, $(cat "$tmp/err")"
    else
        no "$name: exit $rc, $(cat "$tmp/err")"
    fi
done
exit "$fail"
