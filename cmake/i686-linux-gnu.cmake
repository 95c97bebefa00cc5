# Cross-compiles for 32-bit x86 Linux with Debian's g++-i686-linux-gnu. The programs are
# linked statically and run under qemu-i386 (Debian's qemu-user). The processor name makes
# rmat_exact_math ask for SSE2 arithmetic instead of the x87's excess precision.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RMAT_CROSS_TRIPLE i686-linux-gnu)
set(RMAT_CROSS_QEMU qemu-i386)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake")
