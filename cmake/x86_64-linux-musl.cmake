# SPDX-License-Identifier: MIT
# Build for this machine's architecture (amd64), against musl (musl-tools), static.
set(BUTTON_DEB_ARCH amd64)
set(BUTTON_LIBC musl)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
