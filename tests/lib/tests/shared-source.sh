#!/bin/sh
# SPDX-License-Identifier: MIT
# tests/lib/shared-source on a copy of it beside a made-up
# ../shared/demo/: tarballs that match SHA256SUMS are unpacked and taken,
# one that does not is refused by name, none at all is a skip that names
# the variable, and the variable's folder is taken as it is, or refused
# when a part is missing.
# usage: shared-source.sh SOURCE_DIR
set -u
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/tests/lib" "$tmp/shared/demo" "$tmp/cache" "$tmp/parts/one" "$tmp/parts/two" "$tmp/own/one"
cp "$src/tests/lib/shared-source" "$src/tests/lib/cache" "$tmp/tree/tests/lib/"
: >"$tmp/parts/one/Makefile"
: >"$tmp/parts/two/Makefile"
tar -czf "$tmp/shared/demo/one-1234.tar.gz" -C "$tmp/parts" one
tar -czf "$tmp/shared/demo/two-5678.tar.gz" -C "$tmp/parts" two
run() { env -u DEMO_SRC XDG_CACHE_HOME="$tmp/cache" "$@" "$tmp/tree/tests/lib/shared-source" demo DEMO_SRC one two \
    >"$tmp/out" 2>&1; }
fail=0
# case | what is beside the tree | DEMO_SRC | status | what it must say
while IFS='|' read -r name setup var status said; do
    rm -f "$tmp/shared/demo/SHA256SUMS"
    case $setup in
    good) (cd "$tmp/shared/demo" && sha256sum ./*.tar.gz | sed 's# \./# #' >SHA256SUMS) ;;
    # The second hash made wrong: its first digit changed, whatever it is.
    bad) (cd "$tmp/shared/demo" && sha256sum ./*.tar.gz |
        awk 'NR == 2 { $1 = (substr($1, 1, 1) == "0" ? "1" : "0") substr($1, 2) } { sub(/^\.\//, "", $2); print $1 "  " $2 }' \
        >SHA256SUMS) ;;
    none) mv "$tmp/shared/demo" "$tmp/shared/away" ;;
    esac
    rc=0
    if [ -n "$var" ]; then run DEMO_SRC="$var" || rc=$?; else run || rc=$?; fi
    [ "$setup" != none ] || mv "$tmp/shared/away" "$tmp/shared/demo"
    if [ "$rc" = "$status" ] && grep -qF -- "$said" "$tmp/out"; then
        echo "ok: $name: exit $rc: $said"
    else
        echo "NO: $name: exit $rc, wanted $status and '$said':"
        sed 's/^/  | /' "$tmp/out"
        fail=1
    fi
done <<CASES
matching tarballs|good||0|$tmp/cache/button_daemon/shared-demo-
a tarball whose hash does not match|bad||1|two-5678.tar.gz: refused
no sources at all|none||77|set DEMO_SRC
a DEMO_SRC of its own|none|$tmp/parts|0|$tmp/parts
a DEMO_SRC without a part|good|$tmp/own|1|DEMO_SRC=$tmp/own has no two/
CASES
dir=$(XDG_CACHE_HOME="$tmp/cache" "$tmp/tree/tests/lib/shared-source" demo DEMO_SRC one two 2>/dev/null)
[ -f "$dir/one/Makefile" ] && [ -f "$dir/two/Makefile" ] || { echo "NO: the unpacked folder lacks the parts: $dir"; fail=1; }
exit "$fail"
