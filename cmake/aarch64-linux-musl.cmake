# SPDX-License-Identifier: MIT
# Build for 64-bit ARM boards (arm64), against musl, static.
set(BUTTON_DEB_ARCH arm64)
set(BUTTON_LIBC musl)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
