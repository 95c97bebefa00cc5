# cmake -P FreshConfigure.cmake: the README's test command on a fresh machine without an
# installed GoogleTest (no libgtest-dev), configured with no build type, built and tested as
# a new user runs it. No build type must give Release.
#   MODE=sources: GoogleTest's sources are there (Debian's googletest package, at
#     GTEST_SOURCE_DIR). The build must make GoogleTest from them, ctest must list the
#     unit-test programs, and one of them, built against that GoogleTest, must run and pass.
#     One program stands for all: they link GoogleTest through the same targets, and the
#     README's own run builds and runs every one of them, so a second full build here would
#     check nothing more.
#   MODE=none: no GoogleTest at all. Configure and build must still succeed, with a warning
#     that names the packages to install, and ctest must then fail on the one test that names
#     them, rather than pass with whatever else it found.
# Inputs: SOURCE_DIR, WORK_DIR, GENERATOR (single-configuration), CXX, MODE, and for
# MODE=sources GTEST_SOURCE_DIR.
cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/Run.cmake")
rmat_require(SOURCE_DIR WORK_DIR GENERATOR CXX MODE)

if(MODE STREQUAL "sources")
  rmat_require(GTEST_SOURCE_DIR)
  set(vSources "${GTEST_SOURCE_DIR}")
elseif(MODE STREQUAL "none")
  set(vSources "${WORK_DIR}/no-googletest-sources")
else()
  message(FATAL_ERROR "MODE must be sources or none, not ${MODE}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
set(vBuild "${WORK_DIR}/build")
# CMake 3.22 on takes a default build type from the environment; a fresh machine has none.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=CMAKE_BUILD_TYPE
                        "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${vBuild}" -G "${GENERATOR}"
                        "-DCMAKE_CXX_COMPILER=${CXX}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                        "-DRMAT_GTEST_SOURCE_DIR=${vSources}" -DBUILD_TESTING=ON
                RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vErr)
if(NOT vResult EQUAL 0)
  message(FATAL_ERROR "configure without an installed GoogleTest failed (${vResult}):\n"
                      "${vOut}\n${vErr}")
endif()
file(STRINGS "${vBuild}/CMakeCache.txt" vBuildType REGEX "^CMAKE_BUILD_TYPE:")
if(NOT vBuildType MATCHES "=Release$")
  message(FATAL_ERROR "no build type asked for should give Release, not ${vBuildType}")
endif()
# CMake wraps a warning's text, so a line end may stand for any blank.
if(MODE STREQUAL "none" AND
   NOT vErr MATCHES "GoogleTest not found.*libgtest-dev[ \n]+\\(or[ \n]+googletest")
  message(FATAL_ERROR "no warning naming libgtest-dev and googletest:\n${vErr}")
endif()
if(MODE STREQUAL "sources" AND NOT vOut MATCHES "building it from")
  message(FATAL_ERROR "GoogleTest's sources were not taken:\n${vOut}\n${vErr}")
endif()

# Built first, as the README's command does: ctest run before the build would fail on test
# programs that are not there yet, whatever the configure did.
if(MODE STREQUAL "sources")
  rmat_run("${CMAKE_COMMAND}" --build "${vBuild}" --target rmat_transpose_tests --parallel 2)
else()
  rmat_run("${CMAKE_COMMAND}" --build "${vBuild}" --parallel 2)
endif()

if(MODE STREQUAL "sources")
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -N WORKING_DIRECTORY "${vBuild}"
                  RESULT_VARIABLE vResult OUTPUT_VARIABLE vList ERROR_VARIABLE vList)
  foreach(vTest unit.rmat_tests unit.rmat_transpose_tests)
    if(NOT vList MATCHES " ${vTest}\n")
      message(FATAL_ERROR "ctest does not list ${vTest}:\n${vList}")
    endif()
  endforeach()
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --output-on-failure --no-tests=error
                          -R "^unit[.]rmat_transpose_tests$"
                  WORKING_DIRECTORY "${vBuild}"
                  RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vOut)
  if(NOT vResult EQUAL 0)
    message(FATAL_ERROR "ctest failed with GoogleTest built from its sources:\n${vOut}")
  endif()
  return()
endif()

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --output-on-failure --no-tests=error
                WORKING_DIRECTORY "${vBuild}"
                RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vOut)
if(vResult EQUAL 0)
  message(FATAL_ERROR "ctest passed without GoogleTest:\n${vOut}")
endif()
if(NOT vOut MATCHES "tests passed, 1 tests failed out of" OR
   NOT vOut MATCHES "googletest_missing" OR
   NOT vOut MATCHES "GoogleTest not found[^\n]*install libgtest-dev \\(or googletest")
  message(FATAL_ERROR "ctest should fail on googletest_missing alone, naming the packages:\n"
                      "${vOut}")
endif()
