#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The docs say what the tree has, and the other way round: every preset of
# CMakePresets.json is named in the README or docs/ (as `NAME`), and every
# `--preset NAME` there exists; every test the CMake files add is named in
# them (a name made in a loop, as any of its forms), and every test name
# they give (`label.name`, `*` for any part) is one the CMake files add;
# every machine's folder under machines/ has a data file and a README and
# is named in machines/README.md, and every machines/ folder the docs name
# exists; docs/source-layout.md names every top-level folder and every
# tool of tools/. No line is over 100 characters outside code blocks.
# usage: docs.sh SOURCE_DIR
set -uo pipefail
src=$1
cd "$src" || exit 1
docs=(README.md docs/*.md machines/README.md machines/*/README.md)
fail=0
no() { echo "NO: $*"; fail=1; }
# What the docs name, code blocks and all: every `...` span.
spans=$(cat "${docs[@]}" | grep -o '`[^`]*`' | tr -d '`' | tr ' ,;()' '\n\n\n\n\n' | sort -u)

# Presets: the tree's, and the docs'.
presets=$(sed -n 's/^ *{\{0,1\} *"name": "\([a-z0-9-]*\)",.*/\1/p; s/^ *{ "name": "\([a-z0-9-]*\)".*/\1/p' CMakePresets.json | sort -u)
hidden=$(grep -o '"name": "[a-z0-9-]*", "hidden": true' CMakePresets.json | cut -d'"' -f4)
for p in $presets; do
    grep -qx "$p" <<<"$hidden" && continue
    grep -qx -- "$p" <<<"$spans" || no "the preset $p is named nowhere in the docs"
done
for p in $(cat "${docs[@]}" | grep -oE -- '--preset [a-z0-9-]+' | cut -d' ' -f2 | sort -u); do
    grep -qx -- "$p" <<<"$presets" || no "the docs name a preset $p that CMakePresets.json does not have"
done

# Tests: each add_test's name, a loop's variable as a wildcard.
patterns=$(grep -rhoE 'add_test\(NAME [^ )]+' --include=CMakeLists.txt . | grep -v '^./build' | sed 's/add_test(NAME //' |
    sort -u | sed 's/\./\\./g; s/\${[][a-z0-9_+-]*}/[a-z0-9_]+/g; s/\${[][a-z0-9_+-]*}/[a-z0-9_]+/g' | grep -vxF '[a-z0-9_]+\.[a-z0-9_]+')
# The machines' tests, from their data files; LABEL.NAME_ARCH on another
# architecture's kernel.
patterns+=$'\n'$(for f in machines/*/machine; do
    label=$(awk '$1 == "label" { print $2 }' "$f")
    suffix=
    grep -q '^also[[:space:]]*compat-hosts' "$f" && suffix='(_[a-z0-9]+)?'
    # {debian:ROLE} and the like: a release's number or name (machines/run).
    awk -v l="$label" -v s="$suffix" '$1 == "test" { n = $2; gsub(/\{[a-z]+:[a-z]+\}/, "[a-z0-9_]+", n); print l "\\." n s }' "$f"
done | sort -u)
named=$(grep -xE '(unit|e2e|system|sim|gate|package|target|boot|property|fuzz|emulator)\.[a-z0-9_*]+' <<<"$spans")
# Both ways in one awk: a pattern no name matches, a name no pattern takes
# (NAME_*: a pattern that begins so, or has a part made in a loop there).
ls tests/e2e/*.scn 2>/dev/null | sed 's#.*/##; s#\.scn$##; s#^#e2e.#' >"${TMPDIR:-/tmp}/docs-gate-scenarios.$$"
while read -r line; do no "$line"; done < <(awk -v scenarios="${TMPDIR:-/tmp}/docs-gate-scenarios.$$" '
    BEGIN { while ((getline s < scenarios) > 0) scenario[s] = 1 }
    FNR == NR { if ($0 != "") pattern[++np] = $0; next }
    $0 != "" { name[++nn] = $0 }
    function literal(p) { sub(/\[.*/, "", p); gsub(/\\/, "", p); return p }
    function plain(p) { gsub(/\\/, "", p); return p }
    END {
        for (i = 1; i <= np; i++) {
            if (pattern[i] == "e2e\\.[a-z0-9_]+") continue
            seen = 0
            for (j = 1; j <= nn && !seen; j++) if (name[j] ~ ("^" pattern[i] "$")) seen = 1
            if (!seen) print "the test " plain(pattern[i]) " is named nowhere in the docs"
        }
        for (j = 1; j <= nn; j++) {
            ok = name[j] in scenario
            star = index(name[j], "*")
            for (i = 1; i <= np && !ok; i++) {
                if (!star) { ok = name[j] ~ ("^" pattern[i] "$"); continue }
                prefix = substr(name[j], 1, star - 1); lit = literal(pattern[i])
                if (index(prefix, lit) == 1 && lit != plain(pattern[i])) ok = 1
                if (index(lit, prefix) == 1) ok = 1
            }
            if (!ok) print "the docs name a test " name[j] " that no CMake file adds"
        }
    }' <(echo "$patterns") <(echo "$named"))
rm -f "${TMPDIR:-/tmp}/docs-gate-scenarios.$$"

# Machines: each folder but the shared one has a data file and a README,
# and is named in machines/README.md; and the machines/ folders the docs
# name exist.
for d in machines/*/; do
    d=${d%/}
    case ${d##*/} in common) continue ;; esac
    [ -f "$d/machine" ] || no "the machine $d has no data file $d/machine"
    [ -f "$d/README.md" ] || no "the machine $d has no $d/README.md"
    grep -q "\`${d##*/}/\`" machines/README.md || no "the machine $d is named nowhere in machines/README.md"
done
for d in $(cat "${docs[@]}" | grep -oE 'machines/[a-z0-9-]+/' | sort -u); do
    [ -d "$d" ] || no "the docs name a folder $d that the tree does not have"
done

# The layout page names every top-level folder (as `NAME/`) and every tool
# (as `NAME`) that git tracks.
# (A tree without git, as a source release unpacked and built: what is in
# it, but the top-level folders that .gitignore names, which builds make.)
layout=docs/source-layout.md
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    folders=$(git ls-files | sed -n 's#^\([^/.][^/]*\)/.*#\1#p' | sort -u)
    tools=$(git ls-files tools | sed -n 's#^tools/\([^/]*\)$#\1#p')
else
    ignored=$(sed -n 's#^/\{0,1\}\([^/#!][^/]*\)/$#\1#p' .gitignore 2>/dev/null)
    folders=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f\n' |
        while read -r d; do
            keep=1
            for pattern in $ignored; do
                # shellcheck disable=SC2254 # reason: the pattern is a glob
                case $d in $pattern) keep=0 ;; esac
            done
            [ "$keep" -eq 0 ] || echo "$d"
        done)
    tools=$(find tools -mindepth 1 -maxdepth 1 -type f -printf '%f\n')
fi
for d in $folders; do
    grep -qF "\`$d/" "$layout" || no "$layout does not name the folder $d/"
done
for t in $tools; do
    grep -qF "\`$t\`" "$layout" || no "$layout does not name the tool tools/$t"
done

# Lines of at most 100 characters, but in code.
for f in "${docs[@]}"; do
    awk -v f="$f" '/^```/ { code = !code; next } !code && !/^    / && length($0) > 100 {
        printf "NO: %s:%d: a line of %d characters\n", f, NR, length($0); bad = 1 } END { exit bad }' "$f" || fail=1
done
[ "$fail" -eq 0 ] && echo "ok: the docs name every preset, test and machine the tree has, and nothing else; the layout every folder and tool; no line over 100 characters"
exit "$fail"
