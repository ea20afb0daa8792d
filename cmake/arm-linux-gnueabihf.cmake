# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM boards (armhf: ARMv7, hard float).
set(BUTTON_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
