# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM boards (armel: ARMv5 and later, soft float, for older boards).
set(BUTTON_DEB_ARCH armel)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
