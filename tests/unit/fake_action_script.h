// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// Every command the hold logic asked to run, in order.
extern std::vector<std::string> scripts_run;
