# rmat_add_kernels(<target>): adds the numeric kernels in kernels/ to <target>.
#
# The portable frame (kernels/*.cpp) and the thread machinery (kernels/threads/) are plain
# C++. The files of kernels/x86/ hold the wide-vector kernels. They need no flags: on x86-64
# they compile their own functions for their instruction set (see Kernels.h), so the rest of
# the library stays baseline and runs on any CPU, and the dispatcher only enters them after
# asking the CPU. Elsewhere they compile to nothing and the portable kernels
# (kernels/portable/) serve. The files of kernels/arm/ hold the 64-bit ARM kernels, which need
# no flag either: every such CPU has NEON. They compile to nothing on other targets.
set(RMAT_KERNEL_SOURCES
  kernels/Cpu.cpp
  kernels/Paths.cpp
  kernels/PlainLoop.cpp
  kernels/Workspace.cpp
  kernels/ProductBlocks.cpp
  kernels/ProductSplit.cpp
  kernels/ProductFrame.cpp
  kernels/TransposeFrame.cpp
  kernels/portable/ProductPortable.cpp
  kernels/portable/TransposePortable.cpp
  kernels/x86/ProductAvx2.cpp
  kernels/x86/ProductAvx512.cpp
  kernels/x86/TransposeAvx2.cpp
  kernels/x86/TransposeAvx512.cpp
  kernels/arm/ProductNeon.cpp
  kernels/arm/TransposeNeon.cpp
  kernels/threads/Limit.cpp
  kernels/threads/Platform.cpp
  kernels/threads/Pool.cpp)

function(rmat_add_kernels target)
  set(vSources "")
  foreach(vSource IN LISTS RMAT_KERNEL_SOURCES)
    list(APPEND vSources "${PROJECT_SOURCE_DIR}/${vSource}")
  endforeach()
  target_sources(${target} PRIVATE ${vSources} "${PROJECT_SOURCE_DIR}/kernels/Kernels.h")
  # Large products and transposes run on worker threads, and the image that starts them pins
  # itself with the dynamic loader's dladdr and dlopen (in libdl before glibc 2.34). A static
  # library hands these on to whatever links it (and the installed package looks for Threads
  # again).
  find_package(Threads REQUIRED)
  target_link_libraries(${target} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
endfunction()
