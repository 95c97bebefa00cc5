# cmake -P FreshConfigure.cmake: on a machine without GoogleTest, `cmake -S . -B build` with
# no build type configures a Release build without tests, names the package to install in
# one line, and the README's ctest command then fails instead of passing with nothing run.
# Inputs: SOURCE_DIR, WORK_DIR, GENERATOR (single-configuration), CXX.
cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/Run.cmake")
rmat_require(SOURCE_DIR WORK_DIR GENERATOR CXX)

file(REMOVE_RECURSE "${WORK_DIR}")
# CMake 3.22 on takes a default build type from the environment; a fresh machine has none.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=CMAKE_BUILD_TYPE
                        "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
                        "-DCMAKE_CXX_COMPILER=${CXX}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                        -DBUILD_TESTING=ON
                RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vErr)
if(NOT vResult EQUAL 0)
  message(FATAL_ERROR "configure without GoogleTest failed (${vResult}):\n${vOut}\n${vErr}")
endif()
if(NOT vErr MATCHES "GoogleTest not found[^\n]*libgtest-dev")
  message(FATAL_ERROR "no warning naming libgtest-dev:\n${vErr}")
endif()

file(STRINGS "${WORK_DIR}/CMakeCache.txt" vBuildType REGEX "^CMAKE_BUILD_TYPE:")
if(NOT vBuildType MATCHES "=Release$")
  message(FATAL_ERROR "no build type asked for should give Release, not ${vBuildType}")
endif()

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --no-tests=error
                WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vOut)
if(vResult EQUAL 0)
  message(FATAL_ERROR "ctest --no-tests=error passed with no tests:\n${vOut}")
endif()
