# Checks, from the button driver's record and the recording scripts' log
# (target/scripts/), that target/board.scn ran each script once, inside the
# window of passes after its press, with the environment the service gives.
# Input lines: "t_ms=N scenario starts", "t_ms=N req=0x80046B03 ...",
# "script=NAME t_ms=N cwd=... umask=... fd0=... fd1=... fd2=...".
# Exits 1 on any failure, printing "FAILED: ..." for each.
function fail(msg) { print "FAILED: " msg; bad = 1 }
/ scenario starts$/ { sub("t_ms=", "", $1); t0 = $1 }
/ req=0x80046B03 / { sub("t_ms=", "", $1); if (last_power) { gaps += $1 - last_power; n_gaps++ } last_power = $1 }
/^script=/ {
    for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = substr($i, length(kv[1]) + 2) }
    name = f["script"]; runs[name]++; at[name] = f["t_ms"]
    if (f["cwd"] != "/" || f["umask"] != "0000" || f["fd0"] != "/dev/null" || f["fd1"] != "/dev/null" || f["fd2"] != "/dev/null")
        fail(name " ran with " $0)
}
END {
    if (!t0) { fail("the driver saw no query"); exit 1 }
    pass = n_gaps ? gaps / n_gaps : 500
    printf "a pass took %.0f ms on average\n", pass
    # script, pressed at (ms), ticks needed; the window runs from (2T-2) to 2T passes after the press
    split("one_touch_button 1000 2|reset 4000 5|shutdown_led_action 12000 3", rows, "|")
    for (r in rows) {
        split(rows[r], w, " ")
        check(w[1], t0 + w[2], t0 + w[2] + (2 * w[3] - 2) * pass, t0 + w[2] + 2 * w[3] * pass + 300)
    }
    check("shutdown", t0 + 16000, t0 + 16000, t0 + 16000 + pass + 300)
    for (name in runs) if (name != "one_touch_button" && name != "reset" && name != "shutdown_led_action" && name != "shutdown") fail(name " ran")
    exit bad
}
function check(name, press, lo, hi) {
    if (runs[name] != 1) { fail(name " ran " runs[name] + 0 " times, not once"); return }
    printf "%s: %.2f s after its press, window %.2f..%.2f s\n", name, (at[name] - press) / 1000, (lo - press) / 1000, (hi - press) / 1000
    if (at[name] < lo || at[name] > hi) fail(name " ran outside its window")
}
