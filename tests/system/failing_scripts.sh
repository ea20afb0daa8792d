#!/bin/sh
# SPDX-License-Identifier: MIT
# With --scripts, a script that could not run or failed is named with what
# happened, and fails the run; a folder with none of the scripts is refused.
# usage: failing_scripts.sh BUTTONSIM DAEMON PRELOAD
set -u
here=$(cd "$(dirname "$0")" && pwd)
runner=$1 daemon=$2 preload=$3
tmp=$(mktemp -d /tmp/button-failing.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "NO: $*"; fail=1; }

mkdir "$tmp/not-executable" "$tmp/exits-3" "$tmp/missing" "$tmp/empty"
cp "$here"/scripts/* "$tmp/not-executable/"
chmod -x "$tmp/not-executable/one_touch_button"
printf '#!/bin/sh\nexit 3\n' >"$tmp/exits-3/one_touch_button"
chmod +x "$tmp/exits-3/one_touch_button"
cp "$here/scripts/reset" "$tmp/missing/"

# folder, exit status, what the output must say
while read -r dir want said; do
    "$runner" --quiet --daemon "$daemon" --preload "$preload" --scripts "$tmp/$dir" "$here/one_touch.scn" \
        >"$tmp/out" 2>&1
    rc=$?
    if [ "$rc" -eq 77 ]; then
        cat "$tmp/out"
        echo "SKIPPED: no private mount namespace can be made here (see the line above)"
        exit 77
    fi
    sed "s/^/  $dir: /" "$tmp/out" | grep -E 'FAILED|buttonsim:|=>'
    [ "$rc" -eq "$want" ] || no "$dir: exit $rc, not $want"
    grep -qE -- "$said" "$tmp/out" || no "$dir: the output does not say: $said"
    grep -qx ok "$tmp/out" && no "$dir: the run also said ok"
done <<'CASES'
not-executable 1 ^FAILED: /etc/sysconfig/system-script/one_touch_button at [0-9.]+s \(pass [0-9]+\): exit 126: not executable$
exits-3 1 ^FAILED: /etc/sysconfig/system-script/one_touch_button at [0-9.]+s \(pass [0-9]+\): exit 3$
missing 1 ^FAILED: /etc/sysconfig/system-script/one_touch_button at [0-9.]+s \(pass [0-9]+\): exit 127: not found$
empty 2 holds none of the scripts the service runs: shutdown_led_action, shutdown, reset, one_touch_button$
CASES
[ "$fail" -eq 0 ] && echo "ok: each failed script named with its status, and the run failed; an empty folder refused"
exit "$fail"
