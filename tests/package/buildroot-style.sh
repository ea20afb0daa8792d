#!/bin/sh
# SPDX-License-Identifier: MIT
# Configured, built and installed as Buildroot's cmake-package does it:
# a clean copy of the tree, its flags, a toolchain file of its kind
# naming the sysroot (Debian's cross compiler and its sysroot), no
# network, make install with DESTDIR. Then the installed tree, whose
# service is of the same kind as this build's.
# usage: buildroot-style.sh SOURCE_DIR TRIPLET SYSROOT PROCESSOR BUILT_DAEMON
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
src=$1 triplet=$2 sysroot=$3 processor=$4 built=$5
# The build without a network, where a namespace can be made.
nonet=
if unshare -n true 2>/dev/null; then nonet="unshare -n"; else echo "  (no network namespace here: built with the network)"; fi
mkdir "$tmp/src"
(cd "$src" && tar --exclude=./build --exclude=./.git -cf - .) | tar -C "$tmp/src" -xf -
cat >"$tmp/toolchainfile.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_COMPILER /usr/bin/$triplet-gcc)
set(CMAKE_CXX_COMPILER /usr/bin/$triplet-g++)
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
mkdir "$tmp/build"
(cd "$tmp/build" && cmake "$tmp/src" -DCMAKE_TOOLCHAIN_FILE="$tmp/toolchainfile.cmake" -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_COLOR_MAKEFILE=OFF -DBUILD_DOC=OFF \
    -DBUILD_DOCS=OFF -DBUILD_EXAMPLE=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TEST=OFF -DBUILD_TESTS=OFF \
    -DBUILD_SHARED_LIBS=ON -G "Unix Makefiles" >"$tmp/build.log" 2>&1 &&
    $nonet make -j "$(nproc)" >>"$tmp/build.log" 2>&1 &&
    make install DESTDIR="$tmp/target" >>"$tmp/build.log" 2>&1) || { cat "$tmp/build.log"; no "configure, build or install failed"; exit 1; }
grep -q 'GTest\|googletest' "$tmp/build/CMakeCache.txt" && no "BUILD_TESTING=OFF still built the tests"
check_layout "$tmp/target"
kind() { file -b "$1" | cut -d, -f1-2; }
[ "$(kind "$tmp/target/usr/sbin/button_daemon")" = "$(kind "$built")" ] ||
    no "the installed service is $(kind "$tmp/target/usr/sbin/button_daemon"), not $(kind "$built")"
echo "  installed: $(cd "$tmp/target" && find . -type f | sort | tr '\n' ' ')"
pass_or_fail buildroot-style
