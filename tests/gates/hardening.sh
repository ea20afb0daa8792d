#!/bin/sh
# SPDX-License-Identifier: MIT
# The built service carries the hardening Debian's packages get. A static
# build (musl's) needs nothing on the board but itself, and has what applies
# to it: no interpreter and no dynamic section, its code built with the stack
# protector (seen in the imports of its dynamic twin, from the same
# objects), RELRO; it is not position-independent, and musl has no
# _FORTIFY_SOURCE.
# usage: hardening.sh BINARY [DYNAMIC_TWIN]   (the twin of a static BINARY)
set -u
bin=$1 twin=${2:-}
fail=0
check() { # WHAT COMMAND...
    what=$1
    shift
    if "$@" >/dev/null 2>&1; then echo "yes: $what"; else echo "NO:  $what"; fail=1; fi
}
if [ -n "$twin" ]; then
    check "static: no program interpreter" sh -c "! readelf -lW '$bin' | grep -q INTERP"
    check "static: no dynamic section, no NEEDED" sh -c "readelf -d '$bin' | grep -q 'no dynamic section'"
    check "stack protector" sh -c "readelf --dyn-syms -W '$twin' | grep -q '__stack_chk_fail'"
    check "RELRO: GNU_RELRO segment" sh -c "readelf -lW '$bin' | grep -q GNU_RELRO"
else
    check "position-independent executable" sh -c "readelf -h '$bin' | grep -q 'DYN (Position-Independent'"
    check "full RELRO: GNU_RELRO segment" sh -c "readelf -lW '$bin' | grep -q GNU_RELRO"
    check "full RELRO: bound now" sh -c "readelf -d '$bin' | grep -q 'FLAGS.*NOW'"
    check "stack protector" sh -c "readelf --dyn-syms -W '$bin' | grep -q '__stack_chk_fail'"
    check "_FORTIFY_SOURCE (checked functions)" sh -c "readelf --dyn-syms -W '$bin' | grep -q '__[a-z0-9_]*_chk@'"
fi
check "no executable stack" sh -c "readelf -lW '$bin' | grep GNU_STACK | grep -qv RWE"
exit "$fail"
