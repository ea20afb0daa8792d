#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The service, the simulator and their unit and e2e tests with the oldest
# tools the build says it takes: the oldest release's CMake 3.18 and GCC
# 10 (cmake/debian-releases), in a root of it (tests/lib/tools-root, kept
# in the cache), from a
# copy of the tree, with a plain default configure, as a recipe would, and
# built with no terminal to be had (no /dev/pts), as in a build daemon.
# usage: oldest.sh SOURCE_DIR
set -u
src=$1
# shellcheck source=SCRIPTDIR/../lib/arch.sh
. "$src/tests/lib/arch.sh"
suite=$(debian_role oldest)
number=$(debian_number "$suite")
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED: the Debian $number root is made and used as root"; exit 77; }
command -v mmdebstrap >/dev/null || { echo "SKIPPED: mmdebstrap is not installed (Debian package mmdebstrap)"; exit 77; }
root=$("$src/tests/lib/tools-root" "debian$number-build" "$suite" cmake g++ make libgtest-dev) ||
    { echo "FAILED: could not make the Debian $number root"; exit 1; }
tmp=$(mktemp -d /tmp/button-oldest.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
(cd "$src" && tar --exclude=./build --exclude=./.git -cf - .) | tar -C "$tmp" -xf -
"$src/tests/lib/in-root" --scratch --bind "$tmp" /src "$root" sh -c '
    cmake --version | head -n 1; g++ --version | head -n 1
    # The build as in a build daemon or a bare chroot: no terminals to be had.
    mount -t tmpfs -o ro nopts /dev/pts && mount --bind /dev/null /dev/ptmx || { echo "FAILED: /dev/pts stays"; exit 1; }
    echo "built with no terminal to be had: /dev/pts empty, /dev/ptmx the null device"
    cmake -S /src -B /tmp/build >/tmp/configure.log 2>&1 || { cat /tmp/configure.log; echo "FAILED: configure"; exit 1; }
    cmake --build /tmp/build -j "$(nproc)" >/tmp/build.log 2>&1 || { cat /tmp/build.log; echo "FAILED: build"; exit 1; }
    umount /dev/ptmx; umount /dev/pts
    cd /tmp/build && ctest -L "unit|e2e" -j "$(nproc)" >/tmp/ctest.log 2>&1
    rc=$?
    grep -E "tests passed|Failed|\*\*\*" /tmp/ctest.log
    [ "$rc" -eq 0 ] || { cat /tmp/ctest.log; echo "FAILED: the unit and e2e tests"; exit 1; }'
