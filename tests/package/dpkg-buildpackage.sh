#!/bin/sh
# SPDX-License-Identifier: MIT
# What dpkg-buildpackage makes for the build's architecture (tools/debs):
# natively the source package with its upstream tarball and both binary
# packages (-F), and each build of the source package on its own: -A (the
# arch:all build of the build daemons), -B, -S, and -b in a tree without
# the upstream tarball, as a bare checkout is; -S without the upstream
# tarball, and with one of other files, fails and says so in one line that
# names it; the source package holds no ELF file and no .deb; blhc finds
# nothing in the log. Cross, the service's (-B). With a
# SUITE, natively in a clean root of that Debian release, where the unit
# and end-to-end tests run (dh_auto_test) and the build uses
# DEB_BUILD_OPTIONS=parallel=N.
# usage: dpkg-buildpackage.sh BUILD_DIR ARCH [SUITE]
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
build=$1 arch=$2 suite=${3:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
host=$(dpkg --print-architecture)
if [ -n "$suite" ] || [ "$arch" != "$host" ]; then
    command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (Debian package mmdebstrap)"
    [ "$(id -u)" -eq 0 ] || skip "the clean build root is made and used as root"
fi
if [ -z "$suite" ] && [ "$arch" = "$host" ]; then
    command -v blhc >/dev/null || skip "blhc is not installed (Debian package blhc)"
fi
if [ -n "$suite" ]; then
    packages "$build" "$tmp/out" --check --in "$suite"
else
    packages "$build" "$tmp/out"
fi
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
upstream=${version%-*}
service="button-daemon_${version}_$arch.deb button-daemon-dbgsym_${version}_$arch.deb"
dkms=buttons-dkms_${version}_all.deb
source="button-daemon_$version.dsc button-daemon_$version.debian.tar.xz button-daemon_$upstream.orig.tar.gz"
want=$service
[ "$arch" = "$host" ] && want="$want $dkms $source"
# made DIR TYPE FILES: each file is in DIR, and no other package.
made() {
    for f in $3; do
        if [ -f "$1/$f" ]; then echo "  $2: $f ($(wc -c <"$1/$f") bytes)"; else no "dpkg-buildpackage ($2) made no $f"; fi
    done
    for f in "$1"/*.deb "$1"/*.dsc; do
        [ -f "$f" ] || continue
        case " $3 " in *" ${f##*/} "*) ;; *) no "dpkg-buildpackage ($2) made ${f##*/} too" ;; esac
    done
}
made "$tmp/out" "${suite:-$arch}" "$want"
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
[ -z "$suite" ] && [ "$arch" = "$host" ] || pass_or_fail dpkg-buildpackage

# The source package holds no program and no package: unpacked, no file is
# ELF, and none is a .deb.
dpkg-source -x -q "$tmp/out/button-daemon_$version.dsc" "$tmp/unpacked" >/dev/null 2>&1 ||
    no "dpkg-source -x of the source package failed"
binaries=$(find "$tmp/unpacked" -type f \( -name '*.deb' -o -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' sh {} \; \) -print |
    sed "s#^$tmp/unpacked/##")
[ -z "$binaries" ] || no "the source package holds programs or packages: $binaries"
echo "  the source package: $(find "$tmp/unpacked" -type f | wc -l) files, none of them ELF or a .deb"
# The hardening flags of every compiler and linker call.
blhc --all "$log" >"$tmp/blhc.txt" 2>&1 || { sed 's/^/  /' "$tmp/blhc.txt"; no "blhc --all found calls without the hardening flags"; }
[ -s "$tmp/blhc.txt" ] || echo "  blhc --all: nothing to say"
# Each build on its own.
for type in all any source binary; do
    case $type in all) files=$dkms ;; any) files=$service ;; source) files=$source ;; binary) files="$service $dkms" ;; esac
    packages "$build" "$tmp/$type" --type "$type"
    made "$tmp/$type" "$type" "$files"
done
grep -q '^button-daemon: no \.\./button-daemon_[^ ]*\.orig\.tar\.gz, which a source package (-S) needs' "$tmp/binary/build.log" ||
    no "-b without the upstream tarball did not note what -S would need"

# -S in a copy of the tree: without the upstream tarball, then with one of
# another release.
tree=$tmp/s/button-daemon-$upstream
mkdir -p "$tree"
# What git tracks and would track, without what is deleted (twice, to go).
(cd "$src" && { git ls-files --cached --others --exclude-standard; git ls-files --deleted; git ls-files --deleted; } |
    sort | uniq -u | tr '\n' '\0' | xargs -0 cp --parents -t "$tree")
wrong=$("$src/tools/source-tarball" --orig 1.0.0 "$tmp" 2>&1 | head -n 1) || { no "tools/source-tarball --orig 1.0.0: $wrong"; wrong=; }
for case in missing wrong; do
    [ "$case" = missing ] || { [ -n "$wrong" ] && cp "$wrong" "$tmp/s/button-daemon_$upstream.orig.tar.gz"; } || continue
    (cd "$tree" && dpkg-buildpackage --no-sign -S) >"$tmp/$case.log" 2>&1 && no "-S with the upstream tarball $case passed"
    said=$(grep '^button-daemon: ' "$tmp/$case.log")
    case $case:$said in
    "missing:button-daemon: no ../button-daemon_$upstream.orig.tar.gz, which a source package (-S) needs: tools/source-tarball --orig HEAD .." | \
        "wrong:button-daemon: ../button-daemon_$upstream.orig.tar.gz does not match this tree ("*"files differ"*"): tools/source-tarball --orig HEAD ..")
        echo "  -S, the upstream tarball $case: $said" ;;
    *) no "-S with the upstream tarball $case did not say so in one line: ${said:-nothing}"; tail -5 "$tmp/$case.log" ;;
    esac
    [ -z "$(ls "$tmp"/s/*.dsc 2>/dev/null)" ] || no "-S with the upstream tarball $case made a .dsc"
done
pass_or_fail dpkg-buildpackage
