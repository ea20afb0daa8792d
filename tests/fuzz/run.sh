#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the scenario parser's libFuzzer target with clang, under ASan and
# UBSan (every report fatal), seeds it with the tree's own scenario files
# and runs it for a fixed time. Fails on any crash, leak or report; prints
# the seed, so that a run can be replayed with FUZZ_SEED=N.
# usage: tests/fuzz/run.sh OUT_DIR [SECONDS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
out=$1 seconds=${2:-60}
clang=$(command -v clang) || { echo "SKIPPED: clang is not installed (Debian packages clang libclang-rt-dev)"; exit 77; }
rm -rf "$out"
mkdir -p "$out/corpus" "$out/found"
if ! "$clang" -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I "$src/sim" \
    "$here/scenario_fuzz.c" "$src/sim/scenario.c" -o "$out/scenario_fuzz" 2>"$out/build.log"; then
    if grep -q 'libclang_rt.fuzzer\|fuzzer.*not found\|cannot find.*fuzzer' "$out/build.log"; then
        echo "SKIPPED: clang has no libFuzzer (Debian package libclang-rt-dev)"
        exit 77
    fi
    cat "$out/build.log"
    echo "FAILED: the fuzz target does not build"
    exit 1
fi
find "$src/tests" "$src/sim" -name '*.scn' -exec cp {} "$out/corpus/" \;
seed=${FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "fuzz: seed $seed, $seconds s, $(ls "$out/corpus" | wc -l) scenario files as the corpus"
cd "$out" || exit 1
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
    ./scenario_fuzz -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/found/" -print_final_stats=1 corpus >fuzz.log 2>&1
rc=$?
grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' fuzz.log
if [ "$rc" -ne 0 ] || [ -n "$(ls "$out/found")" ] || grep -qE 'runtime error:|ERROR: (Address|Leak)Sanitizer|deadly signal' fuzz.log; then
    grep -E -A12 'runtime error:|ERROR: |deadly signal' fuzz.log | head -60
    echo "FAILED: the fuzzer found a fault (seed $seed); its input: $(ls "$out/found")"
    exit 1
fi
echo "fuzz: ok: no crash, no sanitizer report"
