#!/bin/sh
# SPDX-License-Identifier: MIT
# Static analysis of the service's sources: clang-tidy (checks in .clang-tidy) or cppcheck.
# usage: lint.sh clang-tidy|cppcheck SOURCE_DIR BUILD_DIR
set -u
tool=$1 src=$2/src build=$3
command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (Debian package $tool)"; exit 77; }
case $tool in
    clang-tidy)
        out=$(clang-tidy --quiet -p "$build" "$src"/*.cpp 2>&1)
        rc=$?
        echo "$out" | grep -E "warning:|error:|note:" ;;
    cppcheck)
        cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ \
            --error-exitcode=1 --inline-suppr -q -I "$src" --suppress=missingIncludeSystem "$src"
        rc=$? ;;
esac
[ "$rc" -eq 0 ] && echo "$tool: no findings in src/"
exit "$rc"
