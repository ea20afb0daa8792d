#!/bin/sh
# A 32-bit build reads the clock and talks to the driver through the 64-bit
# time entry points, and needs nothing but libc.
# usage: time64.sh BINARY
set -u
imports=$(readelf --dyn-syms -W "$1" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
needed=$(readelf -d "$1" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')
fail=0
for f in __gettimeofday64 __ioctl_time64; do
    echo "$imports" | grep -qx "$f" || { echo "NO: $f is not imported"; fail=1; }
done
for f in gettimeofday ioctl; do
    echo "$imports" | grep -qx "$f" && { echo "NO: the 32-bit time $f is imported"; fail=1; }
done
[ "$needed" = "libc.so.6 " ] || { echo "NO: NEEDED is $needed"; fail=1; }
[ "$fail" -eq 0 ] && echo "64-bit time imports, libc alone: $(echo "$imports" | grep -E '64$' | tr '\n' ' ')"
exit "$fail"
