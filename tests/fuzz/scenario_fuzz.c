// SPDX-License-Identifier: MIT
/*
 * libFuzzer target: any bytes as a scenario file, through the parser and,
 * when it takes them, the player as the simulated driver drives it: the
 * scenario played to its end, every button queried at each event, the wall
 * clock worked out and printed, and each expected script's running time.
 */
#include "scenario.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static struct scenario scn;

int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    char err[256];
    if (size >= SCN_MAX_FILE)
        return 0;
    if (scenario_parse((const char *)data, size, "fuzz.scn", &scn, err, sizeof err) < 0) {
        /* Every refusal says where: "fuzz.scn:LINE: what" or "fuzz.scn: what". */
        if (strncmp(err, "fuzz.scn:", 9) != 0 || err[9] == '\0')
            abort();
        return 0;
    }
    struct scn_player player;
    scenario_player_start(&player);
    char wall[64];
    for (int i = 0; i <= scn.n_events; i++) {
        int64_t t = i < scn.n_events ? scn.events[i].t_us : scn.end_us;
        scenario_player_advance(&player, &scn, t);
        for (int b = 0; b < SCN_BUTTONS; b++) {
            int32_t state;
            if (scenario_player_query(&player, &scn, b, &state) == 0 && player.buttons[b].kind == SCN_DOWN &&
                state != 2)
                abort();
        }
        scenario_format_wall(scn.start_wall_us + t + player.clock_jumps_us, wall, sizeof wall);
    }
    for (int i = 0; i < scn.n_expects; i++)
        (void)scenario_script_time(&scn, scn.expects[i].text);
    return 0;
}
