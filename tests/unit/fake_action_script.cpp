// SPDX-License-Identifier: MIT
#include "fake_action_script.h"

#include "action_script.h"

// Records each path instead of running it; tests clear the list.
std::vector<std::string> scripts_run;

void run_action_script(const char *path)
{
    scripts_run.emplace_back(path);
}
