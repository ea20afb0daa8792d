# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154 # now: set by now_ms (machines/common/checks.sh)
# shellcheck shell=sh
# The machine's side of machines/common/keys, sourced by the checks that press keys
# from outside (bash and BusyBox ash): commands to the host on a serial port,
# and what the input-layer module's trace and the recording scripts saw.
# Needs machines/common/checks.sh. The kernel's log, the module's trace with it, is
# followed into /tmp/kernel.log.

# keys_open PORT: the port (raw, when a serial line) on descriptor 7; the
# kernel log followed.
keys_open() {
    stty -F "$1" raw -echo clocal 2>/dev/null
    exec 7<>"$1"
    cat /dev/kmsg >/tmp/kernel.log &
}

# keys_open_virtio: keys_open on the virtio serial port named "keys" (the
# ARM boards'), its device in port ("" when there is none).
keys_open_virtio() {
    port=
    for p in /sys/class/virtio-ports/*; do
        [ "$(cat "$p/name" 2>/dev/null)" = keys ] && port=/dev/${p##*/}
    done
    keys_open "${port:-/dev/null}"
}

# host COMMAND...: 0 when the host carried it out.
host() {
    echo "$*" >&7
    read -r reply <&7 || reply="no answer"
    [ "$reply" = ok ] && return 0
    echo "host: $* -> $reply" >>/tmp/keys.err
    return 1
}
down() { host key "$1" down ${2:+"$2"}; }
up() { host key "$1" up ${2:+"$2"}; }

# runs SCRIPT: how often it has run.
runs() { grep -c "^script=$1 " /tmp/scripts.log; }
ran_more() { [ "$(runs "$1")" -gt "$2" ]; }

# one_shutdown BEFORE WHEN: the shutdown, which had run BEFORE times, runs
# once more, and not again in the second and a half after it; failures,
# with WHEN, added to f.
one_shutdown() {
    wait_until 50 ran_more shutdown "$1" || { f="$f no shutdown $2"; return; }
    sleep 1.5
    more=$(( $(runs shutdown) - $1 ))
    [ "$more" = 1 ] || f="$f $more shutdowns $2"
}

# hold QCODE SCRIPT [CONSOLE]: down until SCRIPT has run once more, then up
# a pass later; 1 when it did not run within 30 s.
hold() {
    held_from=$(runs "$2")
    down "$1" ${3:+"$3"} || return 1
    wait_until 300 ran_more "$2" "$held_from"
    held_rc=$?
    sleep 0.6
    up "$1" ${3:+"$3"}
    return "$held_rc"
}

# trace FROM_MS [TO_MS]: the module's answers in that time, as
# "t_ms=N req=0x80046B03 button=power state=2 info=N pid=P".
trace() {
    sed -n 's/^.*buttons: \(t_ms=[0-9]* req=.*\)$/\1/p' /tmp/kernel.log |
        awk -v from="$1" -v to="${2:-999999999}" '{ t = substr($1, 6) + 0 } t >= from && t <= to'
}

# states BUTTON PID FROM_MS [TO_MS]: the states the module answered PID for
# BUTTON in that time, on one line.
states() {
    trace "$3" "${4:-}" | awk -v b="button=$1" -v p="pid=$2" '$3 == b && $4 ~ /^state=/ && $NF == p { sub(/state=/, "", $4); printf "%s ", $4 }'
}

# The module's own lines in the kernel log, its trace aside.
module_lines() { sed -n 's/^[^;]*;\(buttons: .*\)$/\1/p' /tmp/kernel.log | grep -v '^buttons: t_ms=[0-9]* req='; }

# answers STATES REGEX: the whole sequence of states matches.
answers() { echo "$1" | grep -Eqx "$2"; }
# settled BUTTON PID FROM_MS: its answers since then have come to a release
# and a pass after it.
settled() { states "$1" "$2" "$3" | grep -q '3 0 '; }
# answered N BUTTON PID FROM_MS: at least N answers since then.
answered() { [ "$(states "$2" "$3" "$4" | wc -w)" -ge "$1" ]; }

# The checks that both machines make, with the keys in POWER, RESET and
# ONE_TOUCH (QEMU's names) and their failures added to f.

# play_holds: as machines/common/board.scn plays it: one-touch and reset held until
# their scripts run, a short reset press, power held until its LED action
# and let go, and a second and a half more, in which no second shutdown may
# come.
play_holds() {
    hold "$ONE_TOUCH" one_touch_button || f="$f one_touch_button did not run"
    sleep 1
    hold "$RESET" reset || f="$f reset did not run"
    sleep 1
    { down "$RESET" && sleep 0.3 && up "$RESET"; } || f="$f the short press failed"
    sleep 1.5
    hold "$POWER" shutdown_led_action || f="$f shutdown_led_action did not run"
    wait_until 50 ran_more shutdown 0 || f="$f shutdown did not run on the release"
    sleep 1.5
}

# check_keys_held HOW: play_holds, its scripts' log kept for the judge, t_b
# the time it ended (ms), and the check keys-held, its failures in f.
check_keys_held() {
    play_holds
    now_ms
    t_b=$now
    cp /tmp/scripts.log /tmp/b-scripts.log
    check keys-held "$f" "held $1; judged below by passes"
}

# report_run FROM_MS [SECTION FILE]...: what the host's judge reads, the
# module's answers from FROM_MS to t_b among them, with other sections.
report_run() {
    from=$1
    shift
    echo "=== host errors"
    cat /tmp/keys.err 2>/dev/null
    while [ $# -ge 2 ]; do
        echo "=== $1"
        cat "$2"
        shift 2
    done
    echo "=== module lines"
    module_lines
    echo "=== driver log"
    echo "t_ms=$from scenario starts"
    trace "$from" "$t_b"
    echo "=== scripts log"
    cat /tmp/b-scripts.log
    echo "=== end"
}

# check_shutdown_once: armed, the power button up for 2 s runs no shutdown,
# and one press and release runs exactly one.
check_shutdown_once() {
    f=
    before=$(runs shutdown)
    sleep 2
    [ "$(runs shutdown)" = "$before" ] || f="$f the shutdown ran again with the button up"
    { down "$POWER" && sleep 1 && up "$POWER"; } || f="$f the press failed"
    one_shutdown "$before" "on the second release"
    check shutdown-once "$f" "power up for 2 s: no shutdown; pressed and let go: one shutdown"
}

# check_kernel_log: no warning, bug or oops in the whole run, and the kernel
# not tainted by one (W, D, L).
check_kernel_log() {
    f=
    sleep 0.2
    # Lockdep's reports by their words: a kernel with lockdep says so at boot.
    # KCSAN's reports are judged on the host, the module's apart from the kernel's own.
    bad=$(grep -E 'WARNING|BUG|Oops|scheduling while atomic|sleeping function called from invalid context|INFO: |lockdep is turned off|possible circular locking|inconsistent lock state|possible recursive locking' /tmp/kernel.log | grep -v 'BUG: KCSAN: ')
    [ -z "$bad" ] || f="$f $(echo "$bad" | head -5 | tr '\n' ' ')"
    tainted=$(cat /proc/sys/kernel/tainted)
    [ $((tainted & (128 | 512 | 16384))) -eq 0 ] || f="$f tainted $tainted"
    check kernel "$f" "$(wc -l </tmp/kernel.log) kernel log lines, none of a warning; tainted $tainted (E: unsigned module, O: out of tree)"
}

# probe_callers PROBE PROBE32 EXPECTED: wrong requests and addresses from a
# 64-bit and a 32-bit caller (probe/buttons_probe.c); both must get
# EXPECTED's answers. Failures added to f; the answers in /tmp/probe64.txt.
probe_callers() {
    "$1" --answers >/tmp/probe64.txt 2>&1 || f="$f the 64-bit probe failed"
    "$2" --answers >/tmp/probe32.txt 2>&1 || f="$f the 32-bit probe failed"
    cmp -s /tmp/probe64.txt /tmp/probe32.txt || f="$f the answers differ: $(diff /tmp/probe64.txt /tmp/probe32.txt | tr '\n' ' ')"
    cmp -s /tmp/probe64.txt "$3" || f="$f unexpected answers: $(diff "$3" /tmp/probe64.txt | tr '\n' ' ')"
}
# probe_holds PROBE: the probe's own check (buttons_probe --cues), each cue
# answered with that button's key (POWER, RESET, ONE_TOUCH); its output in
# /tmp/probe-holds.txt. Returns the probe's exit status.
probe_holds() {
    rm -f /tmp/probe.cues
    mkfifo /tmp/probe.cues
    "$1" --cues --wait 30 >/tmp/probe.cues 2>&1 &
    probe_pid=$!
    : >/tmp/probe-holds.txt
    while read -r line; do
        echo "$line" >>/tmp/probe-holds.txt
        case $line in
        "cue: hold power") down "$POWER" ;;
        "cue: let go power") up "$POWER" ;;
        "cue: hold reset") down "$RESET" ;;
        "cue: let go reset") up "$RESET" ;;
        "cue: hold one-touch") down "$ONE_TOUCH" ;;
        "cue: let go one-touch") up "$ONE_TOUCH" ;;
        esac
    done </tmp/probe.cues
    wait "$probe_pid"
}
probe_counts() { echo "$(grep -c ' ok ' /tmp/probe64.txt) answers, $(grep -c ENOTTY /tmp/probe64.txt) ENOTTY, $(grep -c EFAULT /tmp/probe64.txt) EFAULT"; }
