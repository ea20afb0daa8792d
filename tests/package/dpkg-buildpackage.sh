#!/bin/sh
# SPDX-License-Identifier: MIT
# What dpkg-buildpackage makes for the build's architecture (tools/debs):
# natively the source package and both binary packages; cross, the
# service's. With a SUITE, natively in a clean root of that Debian release,
# where the unit and end-to-end tests run (dh_auto_test) and the build uses
# DEB_BUILD_OPTIONS=parallel=N.
# usage: dpkg-buildpackage.sh BUILD_DIR ARCH [SUITE]
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
build=$1 arch=$2 suite=${3:-}
host=$(dpkg --print-architecture)
if [ -n "$suite" ] || [ "$arch" != "$host" ]; then
    command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
    [ "$(id -u)" -eq 0 ] || skip "the clean build root is made and used as root"
fi
if [ -n "$suite" ]; then
    packages "$build" "$tmp/out" --check --in "$suite"
else
    packages "$build" "$tmp/out"
fi
version=$(dpkg-parsechangelog -l "$(dirname "$0")/../../debian/changelog" -SVersion)
want="button-daemon_${version}_$arch.deb button-daemon-dbgsym_${version}_$arch.deb"
[ "$arch" = "$host" ] && want="$want buttons-dkms_${version}_all.deb button-daemon_$version.dsc"
for f in $want; do
    if [ -f "$tmp/out/$f" ]; then echo "  $f ($(wc -c <"$tmp/out/$f") bytes)"; else no "dpkg-buildpackage made no $f"; fi
done
log=$tmp/out/build.log
sed -n '1p; /^build dependencies:/p' "$log" | sed 's/^/  /'
grep -q "make -j$(nproc)" "$log" || no "the build did not run make -j$(nproc) (DEB_BUILD_OPTIONS=parallel)"
if [ -z "$suite" ]; then
    # nocheck: dh_auto_test runs nothing, and the tests are not built.
    grep -qE 'tests passed|Test +#' "$log" && no "the nocheck build ran tests"
    grep -q 'BUTTON_TESTS=OFF' "$log" || no "the nocheck build configured the tests"
else
    # dh_auto_test's ctest: every unit and end-to-end test ran, and passed.
    ran=$(sed -n 's/^.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$log")
    echo "  dh_auto_test: $(grep -E 'tests passed, [0-9]+ tests failed out of' "$log")"
    [ "${ran%% *}" = 0 ] && [ "${ran##* }" -gt 40 ] || no "dh_auto_test did not run the unit and end-to-end tests, all passing"
    grep -qE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: e2e\.' "$log" || no "dh_auto_test ran no e2e test"
fi
pass_or_fail dpkg-buildpackage
