#!/bin/sh
# SPDX-License-Identifier: MIT
# machines/debug-board/kcsan.awk over recorded KCSAN reports: each the
# module's or the kernel's own; with the interrupts' entry frames taken
# out, the buttons_ioctl that the first one interrupted becomes part of its
# chain, and the report the module's; with the module's frames renamed,
# every report is the kernel's.
# usage: kcsan.sh SOURCE_DIR
set -u
awk_file=$1/machines/debug-board/kcsan.awk
reports=$(dirname "$0")/kcsan-reports.txt
fail=0
# case | sed program over the reports | what the judge must print, lines joined by ';'
while IFS='|' read -r name program want; do
    got=$(sed "$program" "$reports" | awk -f "$awk_file" | paste -sd ';' -)
    if [ "$got" = "$want" ]; then
        echo "ok: $name"
    else
        echo "NO: $name: got '$got', wanted '$want'"
        fail=1
    fi
done <<'CASES'
as recorded|p|kernel: data-race in __hrtimer_run_queues / hrtimer_active;kernel: data-race in do_nanosleep / hrtimer_wakeup;module: data-race in button_set [buttons] / buttons_ioctl [buttons]
no interrupt entry in the first|/handle_irq_desc/d;/generic_handle_domain_irq/d;/gic_handle_irq/d;/call_on_irq_stack/d;/do_interrupt_handler/d;/el1_interrupt/d;/el1h_64_irq/d|module: data-race in __hrtimer_run_queues / hrtimer_active;kernel: data-race in do_nanosleep / hrtimer_wakeup;module: data-race in button_set [buttons] / buttons_ioctl [buttons]
the module's frames renamed|s/ \[buttons\]//g; s/button_set/input_set/g; s/buttons_\([a-z]\)/evdev_\1/g|kernel: data-race in __hrtimer_run_queues / hrtimer_active;kernel: data-race in do_nanosleep / hrtimer_wakeup;kernel: data-race in input_set / evdev_ioctl
CASES
exit "$fail"
