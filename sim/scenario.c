// SPDX-License-Identifier: MIT
#include "scenario.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

// Reads a scenario from text into struct scenario and plays it back against a clock. scenario_load
// fills a buffer and scenario_parse splits it into lines and words; a line that starts with a
// digit goes to parse_event, any other to parse_setting, which passes expectations on to
// parse_expect. The first error stops the parse, with its message in the caller's err. For
// playback, call scenario_player_start once, then scenario_player_advance up to the present time
// before scenario_player_query. The player walks the events once, from first to last, and so
// relies on the time order that parse_event enforces.
#define DEFAULT_START_WALL_US (1780272000LL * 1000000) /* 2026-06-01T00:00:00Z */
#define END_AFTER_LAST_US (3 * 1000000LL)

// The index is the button's number throughout, and take_query in run_record.cpp files the states
// in the same order.
static const char *const button_names[SCN_BUTTONS] = {"power", "reset", "one-touch"};

const char *scenario_button_name(int button)
{
    return button >= 0 && button < SCN_BUTTONS ? button_names[button] : "?";
}

// Where the parse stands, for the "name:line: " that fail() puts before a message; line counts
// from 1 once reading starts.
struct parser {
    const char *name;
    int line;
    char *err;
    size_t err_size;
};

// The result is -1 in every case, so a parse function can report and give up in one statement.
static int fail(struct parser *p, const char *fmt, ...)
{
    int n = snprintf(p->err, p->err_size, "%s:%d: ", p->name, p->line);
    // snprintf returns the length it wanted, so a prefix that filled the buffer leaves no room,
    // and err_size - n would wrap around.
    if (n < 0 || (size_t)n >= p->err_size)
        return -1;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(p->err + n, p->err_size - (size_t)n, fmt, ap);
    va_end(ap);
    return -1;
}

#define MAX_TOKENS 24

/* Splits a line into words; a word in double quotes may hold spaces and '#'. */
static int tokenize(struct parser *p, char *s, char **tok, int *n)
{
    *n = 0;
    // The words are cut in place: tok points into s, and the separators become terminators. They
    // last only as long as the caller's line buffer keeps this line.
    for (;;) {
        while (*s == ' ' || *s == '\t' || *s == '\r')
            s++;
        if (*s == '\0' || *s == '#')
            return 0;
        // Tested before either kind of word is stored, so tok is not overrun.
        if (*n == MAX_TOKENS)
            return fail(p, "too many words on one line");
        if (*s == '"') {
            tok[(*n)++] = ++s;
            // There is no escape character, so a quoted word cannot hold a double quote. An empty
            // pair of quotes gives an empty word, which copy_text refuses.
            while (*s != '\0' && *s != '"')
                s++;
            if (*s != '"')
                return fail(p, "unterminated quote");
            *s++ = '\0';
            if (*s != '\0' && *s != ' ' && *s != '\t' && *s != '\r' && *s != '#')
                return fail(p, "text right after a closing quote");
            continue;
        }
        tok[(*n)++] = s;
        while (*s != '\0' && *s != ' ' && *s != '\t' && *s != '\r' && *s != '#')
            s++;
        // Outside quotes a '#' ends the word even without a space before it: "down#x" gives
        // "down".
        if (*s == '#') {
            *s = '\0';
            return 0;
        }
        if (*s == '\0')
            return 0;
        *s++ = '\0';
    }
}

/* "1.5s", "250ms", "2m", "1h", "10us"; a sign only where allow_sign. */
static int parse_duration(const char *s, int allow_sign, int64_t *out)
{
    int neg = 0;
    if (allow_sign && (*s == '+' || *s == '-'))
        neg = *s++ == '-';
    if (*s < '0' || *s > '9')
        return -1;
    int64_t whole = 0;
    while (*s >= '0' && *s <= '9') {
        // Checked before the multiplication, which keeps whole near 10^12 at most, far from
        // overflow.
        if (whole > 100000000000LL)
            return -1;
        whole = whole * 10 + (*s++ - '0');
    }
    int64_t frac = 0, frac_scale = 1;
    if (*s == '.') {
        s++;
        if (*s < '0' || *s > '9')
            return -1;
        while (*s >= '0' && *s <= '9') {
            // Six digits of fraction are kept and further ones must be zero, so "1.5000000s"
            // passes and "1.0000001s" does not.
            if (frac_scale < 1000000) {
                frac = frac * 10 + (*s - '0');
                frac_scale *= 10;
            } else if (*s != '0') {
                return -1; /* finer than a microsecond */
            }
            s++;
        }
    }
    int64_t unit;
    // The unit must be all that is left of the word, so "1.5" and "1.5sec" both fail.
    if (strcmp(s, "us") == 0)
        unit = 1;
    else if (strcmp(s, "ms") == 0)
        unit = 1000;
    else if (strcmp(s, "s") == 0)
        unit = 1000000;
    else if (strcmp(s, "m") == 0)
        unit = 60 * 1000000LL;
    else if (strcmp(s, "h") == 0)
        unit = 3600 * 1000000LL;
    else
        return -1;
    // At most ten years of 366 days, which keeps the product below within 64 bits for every unit.
    if (whole > 10LL * 366 * 24 * 3600 * 1000000 / unit)
        return -1;
    // "1.5s" has whole 1, frac 5 and frac_scale 10, which gives 1000000 + 500000. The remainder
    // test then refuses a part of a microsecond: "0.5us" leaves 5 % 10.
    int64_t v = whole * unit + frac * unit / frac_scale;
    if (frac * unit % frac_scale != 0)
        return -1;
    *out = neg ? -v : v;
    return 0;
}

// One digit is enough to choose the path, so a mistyped time such as "1.5x" gets the message about
// times and not the one about unknown lines.
static int is_time_word(const char *s)
{
    return *s >= '0' && *s <= '9';
}

static int parse_long(const char *s, long long lo, long long hi, long long *out)
{
    // strtoll would turn an empty word into 0 with *end at the terminator, and it would pass as a
    // number.
    if (*s == '\0')
        return -1;
    char *end;
    errno = 0;
    // Base 0 also takes hexadecimal and octal: "0x10" is 16 and "010" is 8.
    long long v = strtoll(s, &end, 0);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return -1;
    *out = v;
    return 0;
}

// Days since 1970-01-01 in the Gregorian calendar, counted in eras of 400 years, which have 146097
// days each.
static int64_t days_from_civil(long long y, unsigned m, unsigned d)
{
    // The year is made to start in March, so that a leap day comes last and shifts no other month.
    // 1970-01-01 counts in 1969: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468
    // is 0.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = (unsigned)(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

// m must be 1 to 12, as it indexes the table; parse_iso_utc checks that before it calls.
static unsigned days_in_month(unsigned y, unsigned m)
{
    static const unsigned char days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return days[m - 1] + (m == 2 && leap);
}

static const char *const month_names[] = {"January", "February", "March", "April", "May", "June",
                                          "July", "August", "September", "October", "November", "December"};

/* "2038-01-19T03:13:55Z", digits where the form has them: sscanf's %u
 * alone would take a sign or a space, and "-038" as a year of 2^32 - 38.
 * -1 for a text of another form, -2 for a day its month does not have
 * (*out is then the year, month and day, as yyyymmdd). */
static int parse_iso_utc(const char *s, int64_t *out)
{
    static const char form[] = "dddd-dd-ddTdd:dd:ddZ";
    // The length is settled first, so the loop below cannot run past the end of s.
    if (strlen(s) != sizeof form - 1)
        return -1;
    for (size_t i = 0; form[i]; i++)
        if (form[i] == 'd' ? s[i] < '0' || s[i] > '9' : s[i] != form[i])
            return -1;
    unsigned y, mo, d, h, mi, sec;
    // A second of 60 is let through for leap seconds and counts as the first second of the next
    // minute.
    if (sscanf(s, "%4u-%2u-%2uT%2u:%2u:%2uZ", &y, &mo, &d, &h, &mi, &sec) != 6 || y < 1970 || mo < 1 ||
        mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60)
        return -1;
    if (d > days_in_month(y, mo)) {
        *out = (int64_t)y * 10000 + mo * 100 + d;
        return -2;
    }
    int64_t days = days_from_civil(y, mo, d);
    *out = ((days * 24 + h) * 60 + mi) * 60 + sec;
    *out *= 1000000;
    return 0;
}

void scenario_format_wall(int64_t wall_us, char *out, size_t size)
{
    int64_t secs = wall_us / 1000000, us = wall_us % 1000000;
    // C division rounds towards zero, so a time before 1970 must borrow. For -1, us becomes 999999
    // and secs -1, then rem 86399 and days -1: 1969-12-31T23:59:59.999999Z.
    if (us < 0) {
        us += 1000000;
        secs--;
    }
    int64_t days = secs / 86400, rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        days--;
    }
    /* civil_from_days */
    int64_t z = days + 719468;
    // The way back from days_from_civil. Day 0 gives era 4, doe 135080, yoe 369 and doy 306, then
    // mp 10, which is January, and the year moves on to 1970.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = (int64_t)yoe + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    snprintf(out, size, "%04lld-%02u-%02uT%02u:%02u:%02u.%06uZ", (long long)y, m, d,
             (unsigned)(rem / 3600), (unsigned)(rem / 60 % 60), (unsigned)(rem % 60), (unsigned)us);
}

static int find_button(const char *s)
{
    for (int b = 0; b < SCN_BUTTONS; b++)
        if (strcmp(s, button_names[b]) == 0)
            return b;
    return -1;
}

// dst must have room for SCN_TEXT bytes; the longest text accepted leaves one for the terminator.
static int copy_text(struct parser *p, char *dst, const char *src, const char *what)
{
    size_t n = strlen(src);
    if (n == 0)
        return fail(p, "%s is empty", what);
    if (n >= SCN_TEXT)
        return fail(p, "%s is longer than %d characters", what, SCN_TEXT - 1);
    memcpy(dst, src, n + 1);
    return 0;
}

// Without events this is 0, so the first event may come at 0s.
static int64_t last_event_time(const struct scenario *scn)
{
    return scn->n_events > 0 ? scn->events[scn->n_events - 1].t_us : 0;
}

static int parse_event(struct parser *p, struct scenario *scn, char **tok, int n)
{
    int64_t t;
    if (parse_duration(tok[0], 0, &t) < 0)
        return fail(p, "'%s' is not a time (say 1.5s, 250ms, 2m or 1h)", tok[0]);
    // Equal times are allowed and keep the order of the lines. An earlier one would be held up in
    // scenario_player_advance, which stops at the first event still to come.
    if (t < last_event_time(scn))
        return fail(p, "%s comes before the line above it; keep events in time order", tok[0]);
    if (n < 2)
        return fail(p, "a time alone: say what happens at %s", tok[0]);

    // The end is kept in end_us and takes no slot among the events. It is handled before the
    // end_given test below so that a second one gets its own message.
    if (strcmp(tok[1], "end") == 0) {
        if (n != 2)
            return fail(p, "'end' takes nothing after it");
        if (scn->end_given)
            return fail(p, "a second 'end'");
        scn->end_given = 1;
        scn->end_us = t;
        return 0;
    }
    if (scn->end_given)
        return fail(p, "an event after the end");
    if (scn->n_events == SCN_MAX_EVENTS)
        return fail(p, "more than %d events", SCN_MAX_EVENTS);
    struct scn_event *ev = &scn->events[scn->n_events];
    // scenario_parse leaves the events array uncleared, so a slot is cleared as it is taken. It
    // counts once n_events goes up, after the line has proved good.
    memset(ev, 0, sizeof *ev);
    ev->t_us = t;
    ev->line = p->line;

    if (strcmp(tok[1], "clock") == 0) {
        // The sign is required, because the value is a jump from the current clock and not a time
        // to set.
        if (n != 3 || (tok[2][0] != '+' && tok[2][0] != '-') || parse_duration(tok[2], 1, &ev->jump_us) < 0)
            return fail(p, "say 'clock +1h' or 'clock -0.7s'");
        ev->kind = SCN_CLOCK;
        scn->n_events++;
        return 0;
    }
    int b = find_button(tok[1]);
    if (b < 0)
        return fail(p, "'%s' is no button (power, reset, one-touch), nor 'clock' or 'end'", tok[1]);
    ev->button = (unsigned char)b;
    if (n == 3 && strcmp(tok[2], "down") == 0) {
        ev->kind = SCN_DOWN;
    } else if (n == 3 && strcmp(tok[2], "up") == 0) {
        ev->kind = SCN_UP;
    } else if (n == 3 && strcmp(tok[2], "fails") == 0) {
        ev->kind = SCN_FAILS;
    } else if (n == 4 && strcmp(tok[2], "reports") == 0) {
        long long v;
        if (parse_long(tok[3], INT32_MIN, INT32_MAX, &v) < 0)
            return fail(p, "'%s' is not a 32-bit value", tok[3]);
        ev->kind = SCN_REPORTS;
        ev->value = (int32_t)v;
    } else {
        return fail(p, "say '%s down', '%s up', '%s reports N' or '%s fails'", tok[1], tok[1], tok[1],
                    tok[1]);
    }
    scn->n_events++;
    return 0;
}

// The slot is counted at once, before its fields are filled. A later error on the line leaves it
// half filled, but then the whole parse fails.
static struct scn_expect *new_expect(struct parser *p, struct scenario *scn, int kind)
{
    if (scn->n_expects == SCN_MAX_EXPECTS) {
        fail(p, "more than %d expectations", SCN_MAX_EXPECTS);
        return NULL;
    }
    struct scn_expect *e = &scn->expects[scn->n_expects++];
    memset(e, 0, sizeof *e);
    e->kind = kind;
    e->line = p->line;
    return e;
}

static int parse_expect(struct parser *p, struct scenario *scn, char **tok, int n)
{
    struct scn_expect *e;
    if (n == 3 && strcmp(tok[1], "no") == 0 && strcmp(tok[2], "more") == 0) {
        return new_expect(p, scn, SCN_EXPECT_NO_MORE) ? 0 : -1;
    }
    if (n >= 2 && strcmp(tok[1], "exit") == 0) {
        long long v;
        if (n != 3 || parse_long(tok[2], 0, 255, &v) < 0)
            return fail(p, "say 'expect exit 0'");
        if (!(e = new_expect(p, scn, SCN_EXPECT_EXIT)))
            return -1;
        e->count = (long)v;
        return 0;
    }
    if (n >= 2 && strcmp(tok[1], "environment") == 0) {
        if (n < 3)
            return fail(p, "say 'expect environment cwd=/ umask=0000 ...'");
        if (!(e = new_expect(p, scn, SCN_EXPECT_ENVIRONMENT)))
            return -1;
        size_t used = 0;
        for (int i = 2; i < n; i++) {
            const char *eq = strchr(tok[i], '=');
            // The key must not be empty, but the value may be: "A=" passes.
            if (!eq || eq == tok[i])
                return fail(p, "'%s' is not key=value", tok[i]);
            size_t len = strlen(tok[i]);
            // The 2 stands for a space before the pair and the terminator after it.
            if (used + len + 2 > SCN_TEXT)
                return fail(p, "too much to expect on one line");
            if (used)
                e->text[used++] = ' ';
            // The terminator is copied too, and the next pair's space overwrites it. "cwd=/"
            // leaves used at 5, the space goes to 5 and the next pair starts at 6.
            memcpy(e->text + used, tok[i], len + 1);
            used += len;
        }
        return 0;
    }
    // The forms led by a word are done with, so from here on the second word starts with a digit.
    // A bare "expect" passes this test and is caught by the word count below.
    if (n >= 2 && !is_time_word(tok[1]))
        return fail(p, "say 'expect 4.5s PATH', 'expect 4s..5s PATH', 'expect N lines \"TEXT\"', "
                       "'expect exit 0', 'expect environment K=V ...' or 'expect no more'");
    if (n == 4 && strcmp(tok[2], "lines") == 0) {
        long long v;
        if (parse_long(tok[1], 0, 1000000000, &v) < 0)
            return fail(p, "'%s' is not a count", tok[1]);
        if (!(e = new_expect(p, scn, SCN_EXPECT_LINES)))
            return -1;
        e->count = (long)v;
        return copy_text(p, e->text, tok[3], "the line");
    }
    if (n != 3)
        return fail(p, "say 'expect 4.5s PATH' or 'expect 4s..5s PATH'");
    if (!(e = new_expect(p, scn, SCN_EXPECT_SCRIPT)))
        return -1;
    char window[64];
    if (strlen(tok[1]) >= sizeof window)
        return fail(p, "'%s' is not a time", tok[1]);
    // Split in a copy, because the messages below quote the whole word from tok[1].
    strcpy(window, tok[1]);
    char *dots = strstr(window, "..");
    if (dots) {
        *dots = '\0';
        if (parse_duration(window, 0, &e->t_from) < 0 || parse_duration(dots + 2, 0, &e->t_to) < 0)
            return fail(p, "'%s' is not a window of time (say 4s..5s)", tok[1]);
        if (e->t_to < e->t_from)
            return fail(p, "the window %s ends before it starts", tok[1]);
    } else {
        if (parse_duration(window, 0, &e->t_from) < 0)
            return fail(p, "'%s' is not a time (say 1.5s, 250ms, 2m or 1h)", tok[1]);
        // A single time is a window of no width marked exact; "4s..4s" has the same bounds but
        // leaves exact at 0.
        e->t_to = e->t_from;
        e->exact = 1;
    }
    return copy_text(p, e->text, tok[2], "the script");
}

static int parse_setting(struct parser *p, struct scenario *scn, char **tok, int n)
{
    if (strcmp(tok[0], "start") == 0) {
        int64_t when = 0;
        int rc = n == 2 ? parse_iso_utc(tok[1], &when) : -1;
        if (rc == -2) {
            // Unpacks yyyymmdd: 20380230 gives 2038, 2 and 30.
            unsigned y = (unsigned)(when / 10000), m = (unsigned)(when / 100 % 100), d = (unsigned)(when % 100);
            return fail(p, "there is no %u %s %u: it has %u days that year", d, month_names[m - 1], y,
                        days_in_month(y, m));
        }
        if (rc < 0)
            return fail(p, "say 'start 2038-01-19T03:13:55Z'");
        scn->start_wall_us = when;
        return 0;
    }
    if (strcmp(tok[0], "release") == 0) {
        // Decides what scenario_player_query answers after an "up": 3 once and then 0, or 3 until
        // the button's next event.
        if (n == 3 && strcmp(tok[1], "reported") == 0 && strcmp(tok[2], "once") == 0)
            scn->release_once = 1;
        else if (n == 4 && strcmp(tok[1], "reported") == 0 && strcmp(tok[2], "while") == 0 &&
                 strcmp(tok[3], "up") == 0)
            scn->release_once = 0;
        else
            return fail(p, "say 'release reported once' or 'release reported while up'");
        return 0;
    }
    if (strcmp(tok[0], "fork") == 0) {
        if (n != 2 || strcmp(tok[1], "fails") != 0)
            return fail(p, "say 'fork fails'");
        scn->fork_fails = 1;
        return 0;
    }
    if (strcmp(tok[0], "device") == 0) {
        if (n != 2 || strcmp(tok[1], "missing") != 0)
            return fail(p, "say 'device missing'");
        scn->device_missing = 1;
        return 0;
    }
    if (strcmp(tok[0], "script") == 0) {
        if (n != 4 || strcmp(tok[2], "takes") != 0)
            return fail(p, "say 'script PATH takes 10s' (or 'script * takes 10s')");
        if (scn->n_script_times == SCN_MAX_SCRIPT_TIMES)
            return fail(p, "more than %d script times", SCN_MAX_SCRIPT_TIMES);
        struct scn_script_time *st = &scn->script_times[scn->n_script_times];
        if (copy_text(p, st->path, tok[1], "the script") < 0)
            return -1;
        if (parse_duration(tok[3], 0, &st->us) < 0)
            return fail(p, "'%s' is not a time (say 1.5s, 250ms, 2m or 1h)", tok[3]);
        // Counted after both the path and the time are good.
        scn->n_script_times++;
        return 0;
    }
    if (strcmp(tok[0], "expect") == 0)
        return parse_expect(p, scn, tok, n);
    return fail(p, "'%s' is not a line this format knows", tok[0]);
}

int scenario_parse(const char *text, size_t len, const char *name, struct scenario *scn,
                   char *err, size_t err_size)
{
    struct parser p = {name, 0, err, err_size};
    // Clears the fields declared before events, and so spares the large array. The counts and
    // flags that parsing reads before setting them must stay in front of it in the struct.
    memset(scn, 0, offsetof(struct scenario, events));
    scn->start_wall_us = DEFAULT_START_WALL_US;

    char line[1024];
    size_t pos = 0;
    int lines_given = 0;
    while (pos < len) {
        size_t end = pos;
        // The last line may lack its newline; it then ends at len.
        while (end < len && text[end] != '\n')
            end++;
        p.line++;
        if (end - pos >= sizeof line)
            return fail(&p, "line longer than %zu characters", sizeof line - 1);
        size_t line_len = end - pos;
        memcpy(line, text + pos, line_len);
        line[line_len] = '\0';
        pos = end + 1;
        // The words are C strings, so whatever followed a NUL byte would be dropped in silence.
        if (strlen(line) != line_len)
            return fail(&p, "a NUL byte in the line");
        char *tok[MAX_TOKENS];
        int n;
        if (tokenize(&p, line, tok, &n) < 0)
            return -1;
        if (n == 0)
            continue;
        lines_given++;
        int rc = is_time_word(tok[0]) ? parse_event(&p, scn, tok, n) : parse_setting(&p, scn, tok, n);
        if (rc < 0)
            return -1;
    }
    /* A truncated or emptied file must not pass as a run in which nothing happened. */
    if (lines_given == 0) {
        snprintf(err, err_size, "%s: nothing to play: no event, setting or expectation in the file", name);
        return -1;
    }
    if (!scn->end_given) {
        int64_t last = last_event_time(scn);
        // The default end leaves time for the latest script window too. With the last event at 2s
        // and "expect 4s..5s", last becomes 5s and the run ends at 8s.
        for (int i = 0; i < scn->n_expects; i++)
            if (scn->expects[i].kind == SCN_EXPECT_SCRIPT && scn->expects[i].t_to > last)
                last = scn->expects[i].t_to;
        scn->end_us = last + END_AFTER_LAST_US;
    } else {
        // Checked after the whole file, since "end" may come below the expectations. The start of
        // the window is what counts: one that opens before the end may close after it.
        for (int i = 0; i < scn->n_expects; i++)
            if (scn->expects[i].kind == SCN_EXPECT_SCRIPT && scn->expects[i].t_from > scn->end_us) {
                // p.line stands at the last line read, so it is moved back for the message to name
                // the expectation.
                p.line = scn->expects[i].line;
                return fail(&p, "expected after the end of the scenario");
            }
    }
    return 0;
}

// One buffer shared by all calls, so two loads must not run at the same time. The scenario holds
// copies of its texts, so a later load does not disturb an earlier one.
static char file_text[SCN_MAX_FILE];

int scenario_load(const char *path, struct scenario *scn, char *err, size_t err_size)
{
    /* Raw system calls: this also runs inside a process whose open() is wrapped. */
    int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        snprintf(err, err_size, "%s: %s", path, strerror(errno));
        return -1;
    }
    size_t len = 0;
    for (;;) {
        ssize_t r = read(fd, file_text + len, sizeof file_text - len);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            snprintf(err, err_size, "%s: %s", path, strerror(errno));
            close(fd);
            return -1;
        }
        if (r == 0)
            break;
        len += (size_t)r;
        // A full buffer is an error even if the file ends right there. Going on would ask read for
        // 0 bytes, and its 0 would look like the end of the file.
        if (len == sizeof file_text) {
            snprintf(err, err_size, "%s: larger than %d bytes", path, SCN_MAX_FILE - 1);
            close(fd);
            return -1;
        }
    }
    close(fd);
    return scenario_parse(file_text, len, path, scn, err, err_size);
}

int64_t scenario_script_time(const struct scenario *scn, const char *command)
{
    int64_t any = 0;
    for (int i = 0; i < scn->n_script_times; i++) {
        // An exact path wins wherever it stands, and the first of two equal ones counts. Among "*"
        // lines the last one counts, and with no match the time is 0.
        if (strcmp(scn->script_times[i].path, command) == 0)
            return scn->script_times[i].us;
        if (strcmp(scn->script_times[i].path, "*") == 0)
            any = scn->script_times[i].us;
    }
    return any;
}

void scenario_player_start(struct scn_player *player)
{
    memset(player, 0, sizeof *player);
    // A kind of -1 means no event yet, and scenario_player_query answers it with state 0.
    for (int b = 0; b < SCN_BUTTONS; b++)
        player->buttons[b].kind = -1;
}

void scenario_player_advance(struct scn_player *player, const struct scenario *scn, int64_t t_us)
{
    // Applies what is due up to and including t_us; next_event remembers the place, so an earlier
    // t_us undoes nothing. If a button goes down at 1s and up at 1.2s and the next call is for 2s,
    // a query sees just the release.
    while (player->next_event < scn->n_events && scn->events[player->next_event].t_us <= t_us) {
        const struct scn_event *ev = &scn->events[player->next_event++];
        if (ev->kind == SCN_CLOCK) {
            // Jumps add up: +1h and then -0.7s leave the clock 3599.3 s ahead.
            player->clock_jumps_us += ev->jump_us;
            continue;
        }
        struct scn_button_now *b = &player->buttons[ev->button];
        b->kind = ev->kind;
        b->value = ev->value;
        // A new event rearms the answer, so the next release is reported again even with
        // release_once.
        b->release_answered = 0;
    }
}

// button must be a valid index, as it is not checked here. The result is 0 with *state set, or -1
// with *state left as it was.
int scenario_player_query(struct scn_player *player, const struct scenario *scn, int button, int32_t *state)
{
    struct scn_button_now *now = &player->buttons[button];
    switch (now->kind) {
    case SCN_DOWN:
        *state = 2;
        return 0;
    case SCN_UP:
        *state = scn->release_once && now->release_answered ? 0 : 3;
        // Set after the answer is chosen, so the first query after a release still gets 3. Asking
        // thus changes the player: with release_once the second query gets 0.
        now->release_answered = 1;
        return 0;
    case SCN_REPORTS:
        *state = now->value;
        return 0;
    case SCN_FAILS:
        return -1;
    default:
        *state = 0;
        return 0;
    }
}
