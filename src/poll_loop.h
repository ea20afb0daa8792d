// SPDX-License-Identifier: MIT
#pragma once

constexpr unsigned POLL_INTERVAL_US = 500000;

// Opens the button device and polls it for ever; returns only when the
// device cannot be opened.
void button_poll_loop();
