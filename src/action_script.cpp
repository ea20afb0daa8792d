// SPDX-License-Identifier: MIT
#include "action_script.h"

#include <stdlib.h>
#include <string.h>

static char action_command[ACTION_COMMAND_SIZE];

void run_action_script(const char *path)
{
    memset(action_command, 0, sizeof action_command);
    memcpy(action_command, path, strlen(path) + 1);
    int status = system(action_command); // NOLINT(cert-env33-c): running the script is the job
    (void)status; // a failed script is not retried, nor reported
}
