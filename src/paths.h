// SPDX-License-Identifier: MIT
// Every file the service touches besides the button device.
#pragma once

constexpr const char PATH_DEV_NULL[] = "/dev/null";

constexpr const char PATH_SHUTDOWN_LED_ACTION[] = "/etc/sysconfig/system-script/shutdown_led_action";
constexpr const char PATH_SHUTDOWN[] = "/etc/sysconfig/system-script/shutdown";
constexpr const char PATH_RESET[] = "/etc/sysconfig/system-script/reset";
// Absolute like the others: a relative path would follow the working
// directory when the service could not detach.
constexpr const char PATH_ONE_TOUCH_BUTTON[] = "/etc/sysconfig/system-script/one_touch_button";
