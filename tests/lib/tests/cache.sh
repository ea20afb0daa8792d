#!/bin/bash
# SPDX-License-Identifier: MIT
# tests/lib/cache in a cache of its own: a timeline of uses, each with
# what the cache must hold afterwards.
# usage: cache.sh SOURCE_DIR
set -u
cache=$1/tests/lib/cache
tmp=$(mktemp -d /tmp/button-cache.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export XDG_CACHE_HOME=$tmp
dir=$tmp/button_daemon
fail=0
no() { echo "NO: $*"; fail=1; }
fill() { echo "$1" >"$CACHE_ENTRY/made"; echo "filled $1" >>"$tmp/fills"; }
export -f fill
export tmp
entries() { (cd "$dir" && ls -d root-* 2>/dev/null | while read -r e; do cat "$e/made"; done | sort | tr '\n' ' '); }

a=$("$cache" root v1 bash -c 'fill v1') || no "a first entry was not made"
[ "$(cat "$a/made")" = v1 ] && [ -f "$a/ready" ] || no "the entry has not what its command made, or no ready mark"
[ "$("$cache" root v1 bash -c 'fill again')" = "$a" ] || no "a second use did not find the entry"
[ "$(grep -c . "$tmp/fills")" -eq 1 ] || no "a ready entry was made again"

# Another clone's scripts, a new key: the first entry is in use (its lease
# is fresh) and stays.
"$cache" root v2 bash -c 'fill v2' >/dev/null || no "a second key was not made"
[ "$(entries)" = "v1 v2 " ] || no "an entry in use was evicted: $(entries)"

# v1 unused for two days: the next new entry evicts it, and only it.
touch -d '2 days ago' "$a/ready"
"$cache" root v3 bash -c 'fill v3' >/dev/null || no "a third key was not made"
[ "$(entries)" = "v2 v3 " ] || no "the stale entry was kept, or a fresh one evicted: $(entries)"

# A fill that fails leaves nothing, and a skip is passed on.
"$cache" root v4 bash -c 'fill v4; exit 3' >/dev/null 2>&1 && no "a failed fill succeeded"
"$cache" root v5 bash -c 'exit 77' >/dev/null 2>&1
[ $? -eq 77 ] || no "a skipping fill did not exit 77"
[ "$(entries)" = "v2 v3 " ] || no "a failed fill left an entry: $(entries)"
[ "$fail" -eq 0 ] && echo "ok: entries made once, kept while in use, evicted when stale, never left half made"
exit "$fail"
