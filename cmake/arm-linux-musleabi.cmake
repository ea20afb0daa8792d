# SPDX-License-Identifier: MIT
# Build for 32-bit ARM boards (armel), against musl, static.
set(BUTTON_DEB_ARCH armel)
set(BUTTON_LIBC musl)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
