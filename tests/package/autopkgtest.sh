#!/bin/sh
# SPDX-License-Identifier: MIT
# debian/tests under autopkgtest, on a real testbed: autopkgtest-virt-qemu
# booting the systemd machine's Debian 12 (tests/package/autopkgtest-image),
# with the source package and the service's package as dpkg-buildpackage
# made them. Every test must pass; none may be skipped.
# usage: autopkgtest.sh BUILD_DIR SOURCE_DIR
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
build=$1 src=$2
command -v autopkgtest >/dev/null || skip "autopkgtest is not installed (Debian package autopkgtest)"
command -v qemu-img >/dev/null || skip "qemu-img is not installed (Debian package qemu-utils)"
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
[ "$(id -u)" -eq 0 ] || skip "the testbed's image is made as root"
img=$("$src/tests/package/autopkgtest-image") || { no "could not make the testbed's image"; exit 1; }
packages "$build" "$tmp/out"
run() {
    rm -rf "$tmp/results" "$tmp/summary"
    autopkgtest --output-dir="$tmp/results" --summary-file="$tmp/summary" \
        "$tmp"/out/button-daemon_*.dsc "$tmp"/out/button-daemon_*_amd64.deb -- \
        qemu --qemu-command="$img/qemu" --cpus=2 --ram-size=1024 "$img/image.raw" >"$tmp/autopkgtest.log" 2>&1
}
run
rc=$?
# autopkgtest-virt-qemu gives the testbed's shell 5 s for a prompt while
# it sets the testbed up, which a loaded host under TCG can miss. A
# testbed failure (exit 16) before any test ran is run again, once, and
# said; a test's own verdict is never run again.
if [ "$rc" -eq 16 ] && ! grep -qE '(PASS|FAIL|SKIP)' "$tmp/summary" 2>/dev/null; then
    echo "  the testbed failed before any test ran ($(grep -m1 'ERROR:' "$tmp/autopkgtest.log" | sed 's/.*ERROR: //')): once more"
    run
    rc=$?
fi
grep -E '^(ok|NO|service|driver|scripts run:)|^  one_touch_button' "$tmp/autopkgtest.log" | sed 's/^/  /'
echo "autopkgtest exit $rc:"
sed 's/^/  /' "$tmp/summary" 2>/dev/null
if [ "$rc" -ne 0 ]; then
    tail -40 "$tmp/autopkgtest.log"
    no "autopkgtest failed (exit $rc)"
fi
for t in $(sed -n 's/^Tests: //p' "$src/debian/tests/control"); do
    grep -q "^$t  *PASS" "$tmp/summary" 2>/dev/null || no "$t did not pass"
done
pass_or_fail autopkgtest
