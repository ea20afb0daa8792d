# SPDX-License-Identifier: MIT
# Checks, from the button driver's record and the log of the recording
# scripts (machines/common/record-script), that machines/common/board.scn
# ran each script once, in the pass the hold logic names, with the
# environment the service gives.
# Input lines: "t_ms=N scenario starts", "t_ms=N req=0x80046B03 button=power
# state=2 pid=P", "script=NAME t_ms=N cwd=... umask=... fd0=... fd1=... fd2=...".
# Passes are counted by the driver's answers, not by time, so a slow machine
# moves every script by the same passes as a fast one; only the service's
# answers count (the pid that asked most), not another caller's, such as
# the probe that the init script runs before it starts the service.
# Exits 1 on any failure, printing "FAILED: ..." for each.
function fail(msg) { print "FAILED: " msg; bad = 1 }
function ord(k) { return k (k % 10 == 1 && k % 100 != 11 ? "st" : k % 10 == 2 && k % 100 != 12 ? "nd" : k % 10 == 3 && k % 100 != 13 ? "rd" : "th") }
function value(field) { sub(/^[a-z_0-9]+=/, "", field); return field }
/ scenario starts$/ { t0 = value($1) + 0 }
/ req=0x80046B0[345] .* state=/ {
    nq++; rt[nq] = value($1) + 0; rb[nq] = value($3); rs[nq] = value($4) + 0
    for (i = 5; i <= NF; i++) if ($i ~ /^pid=/) rp[nq] = value($i)
    asked[rp[nq]]++
}
/^script=/ {
    for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = substr($i, length(kv[1]) + 2) }
    name = f["script"]; runs[name]++; at[name] = f["t_ms"] + 0
    if (f["cwd"] != "/" || f["umask"] != "0000" || f["fd0"] != "/dev/null" || f["fd1"] != "/dev/null" || f["fd2"] != "/dev/null")
        fail(name " ran with " $0)
}
END {
    for (p in asked) if (asked[p] > asked[service]) service = p
    for (i = 1; i <= nq; i++) {
        if (rp[i] != service) continue
        t = rt[i]; b = rb[i]
        if (b == "power") { if (pass) { gaps += t - last_power; n_gaps++ } last_power = t; pass++ }
        n[b]++; qt[b, n[b]] = t; qs[b, n[b]] = rs[i]; qp[b, n[b]] = pass
    }
    if (!t0 || !pass) { fail("the driver saw no query"); exit 1 }
    printf "%d passes, %.0f ms each on average\n", pass, n_gaps ? gaps / n_gaps : 0
    # script, its button, the ticks its hold needs
    split("one_touch_button one-touch 2|reset reset 5|shutdown_led_action power 3", rows, "|")
    for (r = 1; r in rows; r++) {
        split(rows[r], w, " ")
        expected[w[1]]
        held(w[1], w[2], w[3])
    }
    expected["shutdown"]
    released("shutdown", "power")
    for (name in runs)
        if (!(name in expected))
            fail(name " ran")
    exit bad
}
# The answer of button b that the script's pass gave, the last one before the
# script logged its start (the scripts read /proc/uptime, to 10 ms); 0 when
# the script did not run once, or that answer was not the state it runs on.
function answer_of_pass(name, b, state,    k) {
    if (runs[name] != 1) { fail(name " ran " runs[name] + 0 " times, not once"); return 0 }
    for (k = n[b]; k > 0 && qt[b, k] > at[name] + 10; k--)
        ;
    if (!k) { fail(name " ran before any answer for " b); return 0 }
    if (qs[b, k] != state) { fail(name " ran in pass " qp[b, k] ", where " b " was reported " qs[b, k]); return 0 }
    return k
}
# A hold needing T ticks fires in its (2T-1)th pressed pass when the first of
# them measures the clock (an even pass: the first pass of all marks it), and
# in its (2T)th when the first one marks it. Reports other than 2 and 3 leave
# the count alone.
function held(name, b, ticks,    j, k, c, first, want) {
    if (!(j = answer_of_pass(name, b, 2))) return
    for (k = j; k > 0 && qs[b, k] != 3; k--)
        if (qs[b, k] == 2) { c++; first = k }
    want = qp[b, first] % 2 ? 2 * ticks : 2 * ticks - 1
    printf "%s: pass %d, the %s with %s pressed (from pass %d, %.2f s before)\n", name, qp[b, j], ord(c), b, qp[b, first], (qt[b, j] - qt[b, first]) / 1000
    if (c != want) fail(name " ran in the " ord(c) " pressed pass, not the " ord(want))
}
function released(name, b,    j, k) {
    if (!(j = answer_of_pass(name, b, 3))) return
    for (k = j - 1; k > 0 && qs[b, k] != 3; k--)
        ;
    printf "%s: pass %d, the first release of %s after it was held\n", name, qp[b, j], b
    if (k) fail(name " ran on a later release of " b ", not the first")
    if (runs["shutdown_led_action"] && at["shutdown_led_action"] > at[name]) fail(name " ran before shutdown_led_action")
}
