// SPDX-License-Identifier: MIT
#pragma once

#include <stddef.h>

constexpr size_t ACTION_COMMAND_SIZE = 256;

// Runs path through /bin/sh and waits for it; its status is ignored.
void run_action_script(const char *path);
