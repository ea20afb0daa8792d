#!/bin/sh
# SPDX-License-Identifier: MIT
# Every holder of rights that a file of the tree names is in Debian's list
# of them, in debian/: each notice that licensecheck finds, among the
# holders of the last Files stanza that matches the file, as the format
# reads it. A notice of one word (a path after the word, say) names no
# one. With a second argument, that list in place of the tree's: the check
# of the check.
# usage: copyright.sh SOURCE_DIR [LIST]
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"
src=$1 list=${2:-$1/debian/copyright}
# The stanzas' globs are matched by case, never expanded against files.
set -f
command -v licensecheck >/dev/null || skip "licensecheck is not installed (Debian package licensecheck)"
# One line per Files stanza: PATTERNS<TAB>HOLDERS, continuation lines joined.
awk '
    function flush() { if (files != "") print files "\t" holders; files = holders = "" }
    /^$/ { flush(); field = ""; next }
    /^[A-Za-z-]+:/ {
        field = $1; sub(/^[^:]*: */, "")
        if (field == "Files:") files = $0
        else if (field == "Copyright:") holders = $0
        next
    }
    /^[ \t]/ {
        sub(/^[ \t]+/, "")
        if (field == "Files:") files = files " " $0
        else if (field == "Copyright:") holders = holders " | " $0
    }
    END { flush() }' "$list" >"$tmp/stanzas"
[ -s "$tmp/stanzas" ] || { no "$list has no Files stanza"; pass_or_fail copyright; }
# The list itself is left out. A file of its own for each batch: the
# batches run at once, and their output into one pipe can interleave.
mkdir "$tmp/batches"
# shellcheck disable=SC2016 # expanded by the batch's shell
(cd "$src" && git ls-files -z ':!debian/copyright' |
    xargs -0 -P "$(nproc)" -n 20 sh -c 'licensecheck --check ".*" --copyright "$@" >"$(mktemp "$0/found.XXXXXX")"' "$tmp/batches") 2>/dev/null
find "$tmp/batches" -type f -exec cat {} + >"$tmp/found"
# FILE<TAB>HOLDER, one per notice.
awk '/^[^ \t].*: / { file = $0; sub(/: [^:]*$/, "", file); next }
    /^ +\[Copyright: / {
        s = $0; sub(/^ +\[Copyright: /, "", s); sub(/\]$/, "", s)
        n = split(s, h, " / ")
        for (i = 1; i <= n; i++) print file "\t" h[i]
    }' "$tmp/found" >"$tmp/notices"
checked=0
while IFS="$(printf '\t')" read -r file holder; do
    case $holder in *" "*) ;; *) continue ;; esac
    # The holder without the years that lead it.
    name=$(echo "$holder" | sed 's/^[0-9][0-9, -]*//')
    stanza=
    while IFS="$(printf '\t')" read -r patterns holders; do
        for p in $patterns; do
            # shellcheck disable=SC2254 # the pattern is the stanza's glob
            case $file in $p) stanza=$holders ;; esac
        done
    done <"$tmp/stanzas"
    checked=$((checked + 1))
    case $stanza in
    *"$name"*) ;;
    *) no "$file names \"$holder\", which the list does not hold for it (it holds: ${stanza:-no stanza})" ;;
    esac
done <"$tmp/notices"
[ "$checked" -gt 0 ] || no "licensecheck found no notice in the tree"
[ "$fail" -ne 0 ] || echo "  $checked notices in $(git -C "$src" ls-files | wc -l) files, each holder listed"
pass_or_fail copyright
