#!/bin/sh
# SPDX-License-Identifier: MIT
# Every source file says its license in its first lines: MIT, and the
# kernel module with its manual GPL-2.0-only OR MIT. The files that cannot
# carry a comment, are made by a test (docs/demo.svg), or are the
# license texts themselves, are named below.
# usage: spdx.sh SOURCE_DIR
set -u
cd "$1" || exit 1
command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "SKIPPED: not a git checkout: the tracked files are not known"; exit 77; }
fail=0
n=0
for f in $(git ls-files); do
    case $f in
    LICENSE | README.md | SECURITY.md | dist/static/README | dist/openwrt/README | dist/yocto/*/README.md | CMakePresets.json | .gitignore | debian/changelog | debian/copyright | debian/source/format | debian/*.lintian-overrides | debian/source/lintian-overrides | machines/common/probe.expected | docs/*.md | docs/*.svg | machines/README.md | machines/*/README.md) continue ;;
    # Buildroot's own files, unchanged (GPL-2.0-or-later, as their README says).
    machines/rcs-board/buildroot/*) continue ;;
    # Buildroot's formats, which take no comment first (MIT, as its README says).
    dist/buildroot/README | dist/buildroot/external.desc | dist/buildroot/package/*/*.mk) continue ;;
    # A port of Buildroot's patch to patchelf, under patchelf's licence.
    machines/buildroot-board/*.patch) want=GPL-3.0-or-later ;;
    module/gates/* | module/tests/* | module/CMakeLists.txt) want=MIT ;;
    module/* | dist/buttons.4) want="GPL-2.0-only OR MIT" ;;
    *) want=MIT ;;
    esac
    n=$((n + 1))
    head -3 "$f" | grep -q "SPDX-License-Identifier: $want\$" || { echo "NO: $f does not say SPDX-License-Identifier: $want"; fail=1; }
done
[ "$fail" -eq 0 ] && echo "ok: $n files say their license"
exit "$fail"
