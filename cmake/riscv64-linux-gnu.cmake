# SPDX-License-Identifier: MIT
# Cross build for 64-bit RISC-V boards (riscv64: RV64GC).
set(BUTTON_DEB_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
