# Cross-compiles for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu. The programs are
# linked statically, so that qemu-aarch64 (Debian's qemu-user) runs them, tests included,
# without an ARM system root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(RMAT_CROSS_TRIPLE aarch64-linux-gnu)
set(RMAT_CROSS_QEMU qemu-aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake")
