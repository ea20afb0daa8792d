# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM boards (arm64: ARMv8-A, AArch64).
set(BUTTON_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
