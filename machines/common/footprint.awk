# SPDX-License-Identifier: MIT
# Judges a board's footprint lines (machines/common/checks.sh footprint_of)
# against the budgets, and prints them as a table: the service beside the
# reference loop, and a static build beside its glibc build's service.
#   -v static=ON     a static build: its Pss budget is against the glibc build's
#   -v sizes="A B C" the stripped sizes of the service, the reference loop,
#                    and the glibc build's service
# usage: awk -v static=ON|OFF -v sizes=... -f footprint.awk CONSOLE

$1 == "footprint" {
    who = $2
    for (i = 3; i <= NF; i++) { split($i, kv, "="); v[who, kv[1]] = kv[2] }
}
function ratio(k, of) { return v[of, k] ? sprintf("%.2f", v["service", k] / v[of, k]) : "-" }
function per_pass(who) {
    if (v[who, "sched_ns"] != "-") return sprintf("%.1f", v[who, "sched_ns"] / 1000 / v[who, "passes"])
    return sprintf("%.1f", v[who, "cpu_ticks"] * 10000 / v[who, "passes"])
}
function row(name, a, b, c) {
    if (glibc) printf "| %s | %s | %s | %s | %s | %s |\n", name, a, b, c, ra, rg
    else printf "| %s | %s | %s | %s |\n", name, a, b, ra
}
function line(name, k) { ra = ratio(k, "reference"); rg = ratio(k, "glibc"); row(name, v["service", k], v["reference", k], v["glibc", k]) }
END {
    glibc = v["glibc", "pss"] != ""
    if (!v["service", "pss"] || !v["reference", "pss"]) { print "FAILED: no footprint figures from the board"; exit 1 }
    if (static == "ON" && !glibc) { print "FAILED: no glibc build measured beside the static one (BUTTON_GLIBC_BUILD)"; exit 1 }
    n = split(sizes, size, " ")
    ra = "ratio (reference)"; rg = "ratio (glibc)"
    row("", "button_daemon", "reference loop", "button_daemon, glibc")
    ra = "---"; rg = "---"
    row("---", "---", "---", "---")
    ra = size[2] ? sprintf("%.2f", size[1] / size[2]) : "-"; rg = size[3] ? sprintf("%.2f", size[1] / size[3]) : "-"
    row("stripped size (bytes)", size[1], size[2], size[3])
    line("Rss (kB)", "rss")
    line("Pss (kB)", "pss")
    line("Private_Dirty (kB)", "private_dirty")
    ra = ""; rg = ""
    row("[heap] mapping", v["service", "heap"], v["reference", "heap"], v["glibc", "heap"])
    row("CPU time per pass (us)", per_pass("service"), per_pass("reference"), glibc ? per_pass("glibc") : "")
    row("CPU ticks (10 ms) over passes", v["service", "cpu_ticks"] " / " v["service", "passes"], v["reference", "cpu_ticks"] " / " v["reference", "passes"], glibc ? v["glibc", "cpu_ticks"] " / " v["glibc", "passes"] : "")
    bad = 0
    if (v["service", "heap"] != "no") { print "footprint: budget missed: the service has a [heap] mapping"; bad = 1 }
    if (v["service", "private_dirty"] > v["reference", "private_dirty"] + 8) { print "footprint: budget missed: Private_Dirty > reference + 8 kB"; bad = 1 }
    if (static == "ON") {
        # A static build carries its own few pages of the C library:
        # its budget is against the glibc build.
        if (v["service", "pss"] > 0.25 * v["glibc", "pss"]) { print "footprint: budget missed: Pss > 0.25 x the glibc build's"; bad = 1 }
    } else if (v["service", "pss"] > 1.05 * v["reference", "pss"]) { print "footprint: budget missed: Pss > 1.05 x reference"; bad = 1 }
    if (!bad) print "footprint on the board: all budgets met"
    exit bad
}
