#!/bin/sh
# SPDX-License-Identifier: MIT
# The real binary, on its own, on a machine without /dev/buttons: the command
# returns 0 at once, and the detached service ends by itself.
# usage: no_device_plain.sh BUTTON_DAEMON
set -u
[ -e /dev/buttons ] && { echo "SKIPPED: this machine has a /dev/buttons"; exit 77; }
dir=$(mktemp -d /tmp/no-device.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp "$1" "$dir/button_daemon"
"$dir/button_daemon"
rc=$?
[ "$rc" -eq 0 ] || { echo "the command returned $rc, not 0"; exit 1; }
for _ in $(seq 50); do
    left=$(for exe in /proc/[0-9]*/exe; do [ "$(readlink "$exe" 2>/dev/null)" = "$dir/button_daemon" ] && echo "$exe"; done)
    [ -z "$left" ] && { echo "returned 0; no process left"; exit 0; }
    sleep 0.1
done
echo "still running: $left"
exit 1
