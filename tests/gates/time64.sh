#!/bin/sh
# SPDX-License-Identifier: MIT
# A 32-bit build reads the clock and talks to the driver through the 64-bit
# time entry points, and needs nothing but libc. On ARM the stack protector's
# guard is defined by the dynamic loader, which is then NEEDED too: it is the
# program's interpreter, mapped into every dynamic program anyway.
# usage: time64.sh BINARY
set -u
imports=$(readelf --dyn-syms -W "$1" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
needed=$(readelf -d "$1" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')
fail=0
# glibc's 64-bit time entry points, or musl's (libc.so): musl redirects
# gettimeofday, and its ioctl takes the 64-bit layouts itself.
if echo " $needed" | grep -q ' libc\.so '; then
    want=__gettimeofday_time64 plain=gettimeofday
else
    want="__gettimeofday64 __ioctl_time64" plain="gettimeofday ioctl"
fi
for f in $want; do
    echo "$imports" | grep -qx "$f" || { echo "NO: $f is not imported"; fail=1; }
done
for f in $plain; do
    echo "$imports" | grep -qx "$f" && { echo "NO: the 32-bit time $f is imported"; fail=1; }
done
interp=$(readelf -lW "$1" | sed -n 's/.*program interpreter: \(.*\)\]/\1/p')
for lib in $needed; do
    [ "$lib" = libc.so.6 ] || [ "$lib" = libc.so ] || [ "$lib" = "$(basename "$interp")" ] || { echo "NO: $lib is NEEDED"; fail=1; }
done
[ "$fail" -eq 0 ] && echo "64-bit time imports; NEEDED: $(echo $needed); imports: $(echo "$imports" | grep -E '64$' | tr '\n' ' ')"
exit "$fail"
