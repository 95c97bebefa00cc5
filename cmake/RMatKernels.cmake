# rmat_add_kernels(<target>): adds the numeric kernels in kernels/ to <target>.
#
# Files named *Avx2.cpp and *Avx512.cpp hold the wide-vector kernels. On x86-64 with GCC,
# Clang or MSVC they are compiled with their instruction set's flags, file by file, so the
# rest of the library stays baseline and runs on any CPU; the dispatcher only enters them
# after asking the CPU. Elsewhere they compile to nothing and the portable kernels serve.
# Files named *Neon.cpp hold the 64-bit ARM kernels, which need no flag: every such CPU has
# NEON. They compile to nothing on other targets.
# Never -mfma: a fused multiply-add would change the bits of a product.
set(RMAT_KERNEL_SOURCES
  kernels/Dispatch.cpp
  kernels/Parallel.cpp
  kernels/Product.cpp
  kernels/ProductAvx2.cpp
  kernels/ProductAvx512.cpp
  kernels/ProductNeon.cpp
  kernels/TransposePortable.cpp
  kernels/TransposeAvx2.cpp
  kernels/TransposeAvx512.cpp
  kernels/TransposeNeon.cpp)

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

  set(vX86_64 OFF)
  if(MSVC)
    if(CMAKE_CXX_COMPILER_ARCHITECTURE_ID STREQUAL "x64")
      set(vX86_64 ON)
    endif()
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_SIZEOF_VOID_P EQUAL 8
         AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$")
    set(vX86_64 ON)
  endif()
  if(NOT vX86_64)
    return()
  endif()

  if(MSVC)
    set(vAvx2Flags /arch:AVX2)
    set(vAvx512Flags /arch:AVX512)
  else()
    set(vAvx2Flags -mavx2)
    set(vAvx512Flags -mavx512f)
    # GCC on Windows keeps the stack 16-byte aligned only, yet spills 32- and 64-byte
    # registers with aligned moves; the assembler makes those moves unaligned ones.
    if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND vAvx2Flags -Wa,-muse-unaligned-vector-move)
      list(APPEND vAvx512Flags -Wa,-muse-unaligned-vector-move)
    endif()
  endif()
  foreach(vSource IN LISTS vSources)
    if(vSource MATCHES "Avx2\\.cpp$")
      set_property(SOURCE "${vSource}" APPEND PROPERTY COMPILE_OPTIONS ${vAvx2Flags})
    elseif(vSource MATCHES "Avx512\\.cpp$")
      set_property(SOURCE "${vSource}" APPEND PROPERTY COMPILE_OPTIONS ${vAvx512Flags})
    endif()
  endforeach()
  target_compile_definitions(${target} PRIVATE RMAT_KERNELS_AVX2 RMAT_KERNELS_AVX512)
endfunction()
