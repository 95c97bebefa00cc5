# Shared by the mingw-w64 toolchain files. The POSIX-thread flavour of the compiler is
# preferred when installed (Debian ships both); either works for this single-threaded code.
find_program(CMAKE_CXX_COMPILER NAMES ${RMAT_MINGW_TRIPLE}-g++-posix ${RMAT_MINGW_TRIPLE}-g++ REQUIRED)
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
