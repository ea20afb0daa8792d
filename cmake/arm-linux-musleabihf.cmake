# SPDX-License-Identifier: MIT
# Build for 32-bit ARM boards (armhf), against musl, static.
set(BUTTON_DEB_ARCH armhf)
set(BUTTON_LIBC musl)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
