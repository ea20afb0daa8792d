# SPDX-License-Identifier: MIT
# shellcheck shell=dash # BusyBox ash and dash, which both have local
# Helpers of the checks that run inside the emulated machines: sourced by
# every machine's checks and by the boards' init and rc scripts that wait
# for the driver, under BusyBox ash (bare-board/init, busybox-init/rcS and
# checks, module-board/rcS and checks, debug-board/checks)
# and bash (systemd/checks, systemd/checks-module, sysv/checks). Each walk
# of /proc is one ls and one awk, however many processes there are: under
# emulation every fork takes milliseconds.
# The driver's pid is kept in /tmp/driver.pid.

DAEMON=/usr/sbin/button_daemon
# The init script: Debian's name, or an rcS image's S50 one.
INIT=/etc/init.d/button_daemon
[ -x "$INIT" ] || INIT=/etc/init.d/S50button_daemon

# board_up [rom]: BusyBox's links, the file systems, and the kernel modules
# the image lists in /etc/modules, in order (those not built into the
# kernel); with rom, /usr and the C library from the read-only squashfs,
# under a writable overlay, as many boards have them.
board_up() {
    /bin/busybox --install -s /bin
    export PATH=/bin:/sbin:/usr/bin:/usr/sbin
    mount -t proc proc /proc
    mount -t sysfs sys /sys
    mount -t tmpfs tmp /tmp
    while read -r m; do insmod "/lib/modules/$m.ko"; done </etc/modules
    [ "${1:-}" = rom ] || return 0
    mount -t squashfs -o loop,ro /rom.img /rom
    mkdir -p /tmp/overlay/usr /tmp/overlay/work
    mount -t overlay overlay -o lowerdir=/rom/usr,upperdir=/tmp/overlay/usr,workdir=/tmp/overlay/work /usr
}

# check NAME FAILURES DETAIL: "check NAME: ok: DETAIL", or FAILED with the
# failures when there are any. FAILURES is a string, each one after a space.
check() {
    if [ -z "$2" ]; then echo "check $1: ok: $3"; else echo "check $1: FAILED:$2 ($3)"; fi
}

# Sets now to the time since boot in milliseconds, without a fork.
now_ms() {
    read -r up _ </proc/uptime
    # shellcheck disable=SC2034 # the result, for the caller
    now=$(( ${up%.*} * 1000 + 1${up#*.}0 - 1000 ))
}

# wait_until TENTHS COMMAND...: 0 as soon as COMMAND succeeds.
wait_until() {
    n=$1
    shift
    while [ "$n" -gt 0 ]; do
        "$@" && return 0
        sleep 0.1
        n=$((n - 1))
    done
    "$@"
}

# board_played: waits for machines/common/board.scn to play out: for its last script,
# the shutdown, and a second more, in which no second shutdown may come.
# Waiting for the script, not for the scenario's length, keeps a slow
# machine's late passes in the record.
board_played() {
    wait_until 900 grep -qs '^script=shutdown ' /tmp/scripts.log
    sleep 1
}

# field PID N: field N of /proc/PID/stat (4 the parent, 14 and 15 the CPU time).
field() {
    stat=$(cat "/proc/$1/stat")
    # shellcheck disable=SC2086 # the fields after "(comm) ", from the third
    set -- "$2" ${stat##*) }
    shift $(( $1 - 2 ))
    echo "$1"
}

# pids_of EXECUTABLE: its processes, one that runs a replaced file too, each
# followed by a space.
pids_of() {
    ls -l /proc/[0-9]*/exe 2>/dev/null | awk -v want="$1" '{
        i = index($0, " -> "); if (!i) next
        link = substr($0, i + 4); n = split(substr($0, 1, i - 1), w, " "); split(w[n], part, "/")
        if (link == want || link == want " (deleted)") printf "%s ", part[3] }'
}

# service_pid: the running service's pid (the first, should there be more).
service_pid() { s=$(pids_of "$DAEMON"); echo "${s%% *}"; }
service_running() { [ -n "$(pids_of "$DAEMON")" ]; }

# The processes that hold /dev/buttons open: the service and its scripts.
holders() {
    ls -l /proc/[0-9]*/fd/ 2>/dev/null | awk '
        /^\/proc\/[0-9]+\/fd\/?:$/ { split($0, part, "/"); pid = part[3]; next }
        / -> \/dev\/buttons$/ && !seen[pid]++ { printf "%s ", pid }'
}

script_running() { grep -lq '[o]ne_touch_button' /proc/[0-9]*/cmdline 2>/dev/null; }
device_there() { [ -c /dev/buttons ]; }
no_device() { [ ! -e /dev/buttons ]; }

# driver_start SCENARIO LOG: the CUSE driver, until /dev/buttons is there.
driver_start() {
    /sbin/buttons_cuse "$1" "$2" 2>>/tmp/driver.err &
    echo $! >/tmp/driver.pid
    wait_until 100 device_there
}

# Ends the driver, until /dev/buttons has gone.
driver_stop() {
    kill "$(cat /tmp/driver.pid)" 2>/dev/null
    wait_until 100 no_device
}

# footprint_of WHO PID PASSES: the process's memory and CPU time, as the
# lines "footprint-map WHO NAME PERM rss=KB private_dirty=KB" (each mapping
# with pages) and "footprint WHO pid=... rss= pss= private_dirty= heap=
# cpu_ticks= sched_ns= passes=PASSES", which machines/common/footprint.awk
# judges.
rollup() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/smaps_rollup"; }
footprint_of() {
    local heap=no ticks sched
    grep -q '\[heap\]' "/proc/$2/maps" && heap=yes
    ticks=$(( $(field "$2" 14) + $(field "$2" 15) ))
    sched=$(cut -d' ' -f1 "/proc/$2/schedstat" 2>/dev/null)
    awk -v who="$1" '/^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anon]"; perm = $2; next }
        $1 == "Rss:" { rss = $2 } $1 == "Private_Dirty:" && rss > 0 { printf "footprint-map %s %s %s rss=%d private_dirty=%d\n", who, name, perm, rss, $2 }' "/proc/$2/smaps"
    echo "footprint $1 pid=$2 rss=$(rollup "$2" Rss) pss=$(rollup "$2" Pss) private_dirty=$(rollup "$2" Private_Dirty) heap=$heap cpu_ticks=$ticks sched_ns=${sched:--} passes=$3"
}
