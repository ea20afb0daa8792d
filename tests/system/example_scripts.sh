#!/bin/sh
# SPDX-License-Identifier: MIT
# The example scripts of docs/install.md (docs/examples/system-script/), run for real
# by the service under buttonsim --scripts, with the commands they call
# (poweroff, reboot, logger) replaced by ones that record, and the LED and
# the shutdown's mark in a folder of the test's own. The shutdown acts once
# although the driver reports "released" in every pass while the power
# button is up, and the service runs it each time.
# usage: example_scripts.sh BUTTONSIM DAEMON PRELOAD SOURCE_DIR
set -u
runner=$1 daemon=$2 preload=$3 src=$4
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/button-examples.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }

mkdir "$tmp/bin" "$tmp/led" "$tmp/run"
: >"$tmp/led/trigger"
for c in poweroff reboot logger; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls.log"\n' "$c" "$tmp" >"$tmp/bin/$c"
    chmod +x "$tmp/bin/$c"
done
: >"$tmp/calls.log"
# The scripts call the commands by name, found through the PATH that the
# service hands on; none of them may be the machine's own.
PATH=$tmp/bin:$PATH BUTTON_LED=$tmp/led BUTTON_RUN_DIR=$tmp/run
export PATH BUTTON_LED BUTTON_RUN_DIR
for c in poweroff reboot logger; do
    [ "$(command -v "$c")" = "$tmp/bin/$c" ] || { echo "NO: $c is not the test's own"; exit 1; }
done

"$runner" --quiet --daemon "$daemon" --preload "$preload" --scripts "$src/docs/examples/system-script" \
    "$here/example_scripts.scn" >"$tmp/out" 2>&1
rc=$?
if [ "$rc" -eq 77 ]; then
    cat "$tmp/out"
    echo "SKIPPED: no private mount namespace can be made here (see the line above)"
    exit 77
fi
grep -E '=>|FAILED|^ok' "$tmp/out"
[ "$rc" -eq 0 ] || no "buttonsim exited $rc"
echo "--- what the scripts did:"
cat "$tmp/calls.log"
echo "LED trigger: $(cat "$tmp/led/trigger")"
runs=$(grep -c '=> /etc/sysconfig/system-script/shutdown ' "$tmp/out")
[ "$runs" -ge 2 ] || no "the service ran the shutdown $runs times, not in every pass after the release"
[ "$(grep -c '^poweroff' "$tmp/calls.log")" -eq 1 ] || no "poweroff was called $(grep -c '^poweroff' "$tmp/calls.log") times, not once"
[ "$(grep -c '^reboot' "$tmp/calls.log")" -eq 1 ] || no "reboot was called $(grep -c '^reboot' "$tmp/calls.log") times, not once"
grep -q '^logger -t button_daemon one-touch button$' "$tmp/calls.log" || no "one_touch_button did not log"
[ "$(cat "$tmp/led/trigger")" = timer ] || no "shutdown_led_action did not set the LED blinking"
[ "$fail" -eq 0 ] && echo "ok: each example script acted once; the shutdown once for $runs runs"
exit "$fail"
