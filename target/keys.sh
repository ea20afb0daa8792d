# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# The machine's side of target/keys, sourced by the checks that press keys
# from outside (bash and BusyBox ash): commands to the host on a serial port,
# and what the input-layer module's trace and the recording scripts saw.
# Needs target/checks.sh. The kernel's log, the module's trace with it, is
# followed into /tmp/kernel.log.

# keys_open PORT: the port (raw, when a serial line) on descriptor 7; the
# kernel log followed.
keys_open() {
    stty -F "$1" raw -echo clocal 2>/dev/null
    exec 7<>"$1"
    cat /dev/kmsg >/tmp/kernel.log &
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
