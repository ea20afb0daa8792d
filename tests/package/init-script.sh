#!/bin/sh
# SPDX-License-Identifier: MIT
# The init script under shellcheck, and for real under dash with the real
# daemon idle under the simulated driver: without the device, without
# /proc, with one that answers nothing, waiting for a late one, and start,
# status and stop.
# usage: init-script.sh BUILD_DIR PRELOAD SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
build=$1 preload=$2 src=$3
DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null
script=$tmp/root/etc/init.d/button_daemon
if command -v shellcheck >/dev/null; then
    shellcheck -s sh "$script" "$src"/debian/button-daemon.postinst "$src"/debian/button-daemon.prerm \
        "$src"/debian/tests/no-device "$src"/debian/tests/held-button ||
        no "shellcheck found problems"
else
    echo "SKIPPED: shellcheck (Debian package shellcheck)"
fi
# The real daemon, under the simulated driver in real time, idle; the
# script run by dash, as Debian's /bin/sh. The device it looks for is
# any character device here: the simulated driver stands in for it.
export BUTTON_DAEMON="$tmp/root/usr/sbin/button_daemon" LD_PRELOAD="$preload"
export BUTTONSIM_MODE=real BUTTONSIM_SCENARIO="$src/bench/idle.scn"
command -v dash >/dev/null || skip "dash is not installed (Debian package dash)"
said=$(BUTTON_DEVICE=$tmp/no-such-device dash "$script" start)
rc=$?
echo "without the device: $said (exit $rc)"
[ "$rc" -eq 1 ] || no "start without the device exited $rc, not 1"
[ "$(echo "$said" | wc -l)" -eq 1 ] && echo "$said" | grep -q "$tmp/no-such-device is not a character device.*buttons.ko" ||
    no "start without the device did not say, in one line, what is missing and what to load"
[ -z "$(dash "$script" status | grep 'is running')" ] || no "start without the device started the service"
# Without /proc (mounted over, in a namespace of its own): one line that says so.
ns=--mount
[ "$(id -u)" -eq 0 ] || ns="--mount --map-root-user"
# shellcheck disable=SC2086 # the options, a word each
if unshare $ns true 2>/dev/null; then
    # shellcheck disable=SC2086,SC2016 # expanded by the inner shell
    said=$(unshare $ns sh -c 'mount -t tmpfs none /proc && dash "$1" status' sh "$script" 2>&1)
    rc=$?
    [ "$rc" -eq 1 ] && [ "$said" = "button_daemon: /proc is not mounted, and this script finds the service through it" ] ||
        no "status without /proc: exit $rc, $said"
    echo "without /proc: $said (exit $rc)"
else
    echo "(no mount namespace here: the case without /proc is not run)"
fi
# The device there, but answering none of the requests: the probe's
# reasons, no service (a stand-in probe: the real one is unit.probe's).
printf '#!/bin/sh\necho "$1 $2: the power request 0x80046B03 fails with ENOTTY"\nexit 1\n' >"$tmp/dead-probe"
printf '#!/bin/sh\nexit 0\n' >"$tmp/good-probe"
chmod +x "$tmp/dead-probe" "$tmp/good-probe"
said=$(BUTTON_DEVICE=/dev/null BUTTON_PROBE=$tmp/dead-probe dash "$script" start)
rc=$?
echo "a device that answers nothing: $(echo "$said" | tr '\n' '|') (exit $rc)"
[ "$rc" -eq 1 ] && echo "$said" | grep -qx "button_daemon not started: /dev/null answers none of its requests:" &&
    echo "$said" | grep -qx -- "--once /dev/null: the power request 0x80046B03 fails with ENOTTY" ||
    no "start with a device that answers nothing did not say why, or did not exit 1"
[ -z "$(dash "$script" status | grep 'is running')" ] || no "start with a device that answers nothing started the service"
export BUTTON_PROBE=$tmp/good-probe
# Waiting for the device in the background: the start returns at once,
# a second start sees the waiter, and the service starts once the device
# is there (a link to a character device stands in for it).
export BUTTON_RUN_DIR=$tmp
BUTTON_WAIT=20 BUTTON_DEVICE=$tmp/late-device dash "$script" start >"$tmp/wait.out" 2>&1
rc=$?
grep -qx "button_daemon: waiting up to 20 s for $tmp/late-device in the background" "$tmp/wait.out" && [ "$rc" -eq 0 ] ||
    no "start with BUTTON_WAIT=20 and no device: exit $rc, $(cat "$tmp/wait.out")"
BUTTON_WAIT=20 BUTTON_DEVICE=$tmp/late-device dash "$script" start | grep -q "is waiting for $tmp/late-device (pid [0-9]*)" ||
    no "a second start did not see the waiter"
ln -s /dev/null "$tmp/late-device"
n=100
while [ "$n" -gt 0 ] && ! dash "$script" status >/dev/null; do sleep 0.1; n=$((n - 1)); done
out=$(dash "$script" status)
echo "after the device came: $out"
[ "$(echo "$out" | sed -n 's/.*(pid \([0-9 ]*\)).*/\1/p' | wc -w)" -eq 1 ] || no "the waiter did not start one service: $out"
dash "$script" stop >/dev/null
grep -qx "starting button_daemon" "$tmp/wait.out" || no "the waiter did not say it started the service: $(cat "$tmp/wait.out")"
rm "$tmp/late-device"
BUTTON_WAIT=1 BUTTON_DEVICE=$tmp/late-device dash "$script" start >"$tmp/wait.out" 2>&1
n=50
while [ "$n" -gt 0 ] && [ -d "$tmp/button_daemon.wait" ]; do sleep 0.1; n=$((n - 1)); done
grep -qx "button_daemon not started: no $tmp/late-device within 1 s; load the board's button driver (or buttons.ko), then run $script start" \
    "$tmp/wait.out" || no "a device that never came was not named: $(cat "$tmp/wait.out")"
unset BUTTON_RUN_DIR
export BUTTON_DEVICE=/dev/null
"$script" status >/dev/null
[ $? -eq 3 ] || no "status before start is not 3 (not running)"
"$script" start || no "start failed"
out=$("$script" status)
rc=$?
echo "$out"
[ "$rc" -eq 0 ] || no "status after start is $rc, not 0"
pid=$(echo "$out" | sed -n 's/.*(pid \([0-9]*\)).*/\1/p')
alive "$pid" || no "status names no running pid"
"$script" start | grep -q "already running" || no "a second start did not see the first"
"$script" stop || no "stop failed"
"$script" status >/dev/null
[ $? -eq 3 ] || no "status after stop is not 3"
alive "$pid" && { no "pid $pid is still running after stop"; kill -9 "$pid"; }
pass_or_fail init-script
