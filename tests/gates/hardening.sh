#!/bin/sh
# SPDX-License-Identifier: MIT
# The built service carries the hardening Debian's packages get.
# usage: hardening.sh BINARY
set -u
bin=$1
fail=0
check() { # WHAT COMMAND...
    what=$1
    shift
    if "$@" >/dev/null 2>&1; then echo "yes: $what"; else echo "NO:  $what"; fail=1; fi
}
check "position-independent executable" sh -c "readelf -h '$bin' | grep -q 'DYN (Position-Independent'"
check "full RELRO: GNU_RELRO segment" sh -c "readelf -lW '$bin' | grep -q GNU_RELRO"
check "full RELRO: bound now" sh -c "readelf -d '$bin' | grep -q 'FLAGS.*NOW'"
check "stack protector" sh -c "readelf --dyn-syms -W '$bin' | grep -q '__stack_chk_fail'"
check "_FORTIFY_SOURCE (checked functions)" sh -c "readelf --dyn-syms -W '$bin' | grep -q '__[a-z0-9_]*_chk@'"
check "no executable stack" sh -c "readelf -lW '$bin' | grep GNU_STACK | grep -qv RWE"
exit "$fail"
