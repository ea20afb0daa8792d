#!/bin/sh
# SPDX-License-Identifier: MIT
# machines/yocto-board/failed-tasks on bitbake's own words: a task that
# failed in the last step is named by recipe, version and task, with the
# end of its log; a failure in an earlier step is not; a recipe without a
# version, and a native one, are named too; a step with no failed task
# (a parse error) shows the output's end.
# usage: failed-tasks.sh SOURCE_DIR
set -u
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
w=$tmp/tmp/work/cortexa57-oe-linux
mkdir -p "$w/button-daemon/1.0.0/temp" "$w/buttons-image/1.0/temp"
seq 1 30 | sed 's/^/compile line /' >"$w/button-daemon/1.0.0/temp/log.do_compile.4704"
echo "rootfs line" >"$w/buttons-image/1.0/temp/log.do_rootfs.77"
task() { # FILE TASK LOG: bitbake's lines for a failed task
    printf "ERROR: Logfile of failure stored in: %s\n" "$3"
    printf "ERROR: Task (%s:%s) failed with exit code '1'\n" "$1" "$2"
    printf "Summary: 1 task failed:\n  %s:%s\n    log: %s\n" "$1" "$2" "$3"
}
{
    echo "=== bitbake button-daemon buttons-module, the release"
    task /layer/recipes-x/other/other_2.0.bb do_fetch "$w/other/2.0/temp/log.do_fetch.1"
    echo "=== bitbake buttons-image"
    echo "NOTE: Executing Tasks"
    task /layer/recipes-support/button-daemon/button-daemon_1.0.0.bb do_compile "$w/button-daemon/1.0.0/temp/log.do_compile.4704"
    task /meta-offline/recipes-core/images/buttons-image.bb do_rootfs "$w/buttons-image/1.0/temp/log.do_rootfs.77"
    task virtual:native:/meta/recipes-devtools/makedevs/makedevs_1.0.1.bb do_compile ""
} >"$tmp/tasks.log"
{
    echo "=== yocto-check-layer"
    echo "INFO: all fine"
    echo "=== bitbake buttons-image"
    seq 1 40 | sed 's/^/parse line /'
    echo "ERROR: Parsing halted due to errors, see error messages above"
} >"$tmp/parse.log"
fail=0
# case | log | a line the report must hold | a line it must not
while IFS='|' read -r name log want unwanted; do
    "$src/machines/yocto-board/failed-tasks" "$tmp/$log" >"$tmp/out" 2>&1
    grep -qxF -- "$want" "$tmp/out" || { echo "FAILED: $name: no line '$want' in:"; cat "$tmp/out"; fail=1; continue; }
    [ -z "$unwanted" ] || ! grep -qF -- "$unwanted" "$tmp/out" || { echo "FAILED: $name: '$unwanted' in:"; cat "$tmp/out"; fail=1; continue; }
    echo "ok: $name"
done <<EOF
a task of the last step, named|tasks.log|FAILED: bitbake buttons-image: recipe button-daemon 1.0.0, task do_compile; the end of $w/button-daemon/1.0.0/temp/log.do_compile.4704:|other
the end of its log, 20 lines|tasks.log|compile line 30|compile line 10
a recipe without a version|tasks.log|FAILED: bitbake buttons-image: recipe buttons-image, task do_rootfs; the end of $w/buttons-image/1.0/temp/log.do_rootfs.77:|
a native recipe, no log named|tasks.log|FAILED: bitbake buttons-image: recipe makedevs 1.0.1, task do_compile; the end of its log, which bitbake did not name:|
no task failed: the output's end|parse.log|ERROR: Parsing halted due to errors, see error messages above|parse line 10
no task failed: the step named|parse.log|FAILED: bitbake buttons-image; its output's end:|INFO: all fine
EOF
exit "$fail"
