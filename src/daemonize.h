// SPDX-License-Identifier: MIT
#pragma once

// Detaches into a new session with "/" as working directory, mask 0 and the
// standard descriptors on /dev/null. Returns 0 in the detached child, -1 when
// fork() fails (the caller goes on in the foreground); the parent exits 0.
int daemonize();
