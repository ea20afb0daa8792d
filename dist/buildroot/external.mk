# SPDX-License-Identifier: MIT
include $(sort $(wildcard $(BR2_EXTERNAL_BUTTON_DAEMON_PATH)/package/*/*.mk))
