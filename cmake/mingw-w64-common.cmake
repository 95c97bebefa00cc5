# Shared by the mingw-w64 toolchain files. Debian ships the compiler in two thread flavours:
# "posix" (winpthreads: std::thread and std::mutex exist) and "win32" (the plain
# <triple>-g++, which has neither). RMat builds with both, its threads on Windows's own
# primitives; RMAT_MINGW_THREADS picks one, posix by default.
set(RMAT_MINGW_THREADS posix CACHE STRING "mingw-w64 thread flavour: posix or win32")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RMAT_MINGW_THREADS)
if(RMAT_MINGW_THREADS STREQUAL "win32")
  find_program(CMAKE_CXX_COMPILER NAMES ${RMAT_MINGW_TRIPLE}-g++-win32 ${RMAT_MINGW_TRIPLE}-g++ REQUIRED)
else()
  find_program(CMAKE_CXX_COMPILER NAMES ${RMAT_MINGW_TRIPLE}-g++-posix REQUIRED)
endif()
find_program(CMAKE_RC_COMPILER NAMES ${RMAT_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${RMAT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Statically linked, so the executables (and a DLL build of RMat) need none of the
# compiler's DLLs beside them. RMat's interface passes no standard-library object across
# the DLL boundary, and both sides allocate through the one C runtime DLL, so each side may
# carry its own copy of the C++ runtime.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
