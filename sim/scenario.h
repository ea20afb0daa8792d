// SPDX-License-Identifier: MIT
/* Scenario files: what a person does to the buttons, over time. */
#ifndef BUTTONSIM_SCENARIO_H
#define BUTTONSIM_SCENARIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SCN_POWER, SCN_RESET, SCN_ONE_TOUCH, SCN_BUTTONS };

enum scn_event_kind {
    SCN_DOWN,    /* reports 2 from then on */
    SCN_UP,      /* reports 3 (once, or while up) */
    SCN_REPORTS, /* reports value from then on */
    SCN_FAILS,   /* the query fails with EIO from then on */
    SCN_CLOCK,   /* the wall clock jumps by jump_us */
};

enum scn_expect_kind {
    SCN_EXPECT_SCRIPT,      /* a script run with text as command, from t_from to t_to */
    SCN_EXPECT_NO_MORE,     /* no script run but the expected ones */
    SCN_EXPECT_EXIT,        /* the service ends by itself with status count */
    SCN_EXPECT_LINES,       /* count lines equal to text on standard output */
    SCN_EXPECT_ENVIRONMENT, /* every script sees each key=value of text */
};

#define SCN_MAX_EVENTS 16384
#define SCN_MAX_EXPECTS 512
#define SCN_MAX_SCRIPT_TIMES 16
#define SCN_TEXT 160
#define SCN_MAX_FILE (1024 * 1024)

struct scn_event {
    int64_t t_us;
    int64_t jump_us;
    int32_t value;
    unsigned char kind;
    unsigned char button;
    int line;
};

struct scn_script_time {
    char path[SCN_TEXT]; /* "*" for every script */
    int64_t us;
};

struct scn_expect {
    int kind;
    int line;
    int64_t t_from;
    int64_t t_to;
    int exact; /* an instant rather than a window */
    long count;
    char text[SCN_TEXT];
};

struct scenario {
    int64_t start_wall_us;
    int64_t end_us;
    int end_given;
    int release_once;
    int fork_fails;
    int device_missing;
    int n_events;
    int n_expects;
    int n_script_times;
    struct scn_event events[SCN_MAX_EVENTS];
    struct scn_expect expects[SCN_MAX_EXPECTS];
    struct scn_script_time script_times[SCN_MAX_SCRIPT_TIMES];
};

/* Both return 0, or -1 with "file:line: what is wrong" in err. */
int scenario_parse(const char *text, size_t len, const char *name, struct scenario *scn,
                   char *err, size_t err_size);
int scenario_load(const char *path, struct scenario *scn, char *err, size_t err_size);

/* What the driver reports as the scenario plays: the events up to a time. */
struct scn_button_now {
    int kind; /* -1 before the first event */
    int32_t value;
    int release_answered;
};

struct scn_player {
    int next_event;
    int64_t clock_jumps_us;
    struct scn_button_now buttons[SCN_BUTTONS];
};

void scenario_player_start(struct scn_player *player);
void scenario_player_advance(struct scn_player *player, const struct scenario *scn, int64_t t_us);
/* A query of button now: 0 with the state to report, or -1 when it fails. */
int scenario_player_query(struct scn_player *player, const struct scenario *scn, int button, int32_t *state);

/* The running time of a script run as command, 0 unless the scenario gives one. */
int64_t scenario_script_time(const struct scenario *scn, const char *command);

const char *scenario_button_name(int button);

/* Civil time in UTC from microseconds since the epoch, "2038-01-19T03:14:08.000000Z". */
void scenario_format_wall(int64_t wall_us, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
