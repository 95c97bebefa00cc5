# cmake -P ReadmeExample.cmake: the README's "Using RMat" example is the one in examples/ that
# the build checks, and it compiles with the plain command shown beside it, taken from the
# README as written (with path/to/rmat pointing at this source tree), and prints exactly what
# the README says it prints.
# Inputs: SOURCE_DIR, WORK_DIR.
cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/Run.cmake")
rmat_require(SOURCE_DIR WORK_DIR)

file(READ "${SOURCE_DIR}/README.md" vReadme)

# The first fenced block of kind vKind after the heading vHeading.
function(rmat_fenced_block vOut vHeading vKind)
  string(FIND "${vReadme}" "\n## ${vHeading}\n" vAt)
  if(vAt EQUAL -1)
    message(FATAL_ERROR "README.md has no section '## ${vHeading}'")
  endif()
  string(SUBSTRING "${vReadme}" ${vAt} -1 vRest)
  string(FIND "${vRest}" "\n```${vKind}\n" vStart)
  if(vStart EQUAL -1)
    message(FATAL_ERROR "'## ${vHeading}' has no ${vKind} block")
  endif()
  string(LENGTH "\n```${vKind}\n" vFence)
  math(EXPR vStart "${vStart} + ${vFence}")
  string(SUBSTRING "${vRest}" ${vStart} -1 vRest)
  string(FIND "${vRest}" "\n```" vEnd)
  string(SUBSTRING "${vRest}" 0 ${vEnd} vBlock)
  set(${vOut} "${vBlock}\n" PARENT_SCOPE)
endfunction()

rmat_fenced_block(vExample "Using RMat" cpp)
rmat_fenced_block(vCommand "Using RMat" sh)
rmat_fenced_block(vPrinted "Using RMat" text)
file(READ "${SOURCE_DIR}/examples/first_steps.cpp" vBuilt)
if(NOT vExample STREQUAL vBuilt)
  message(FATAL_ERROR "the README's example differs from examples/first_steps.cpp")
endif()
if(NOT vCommand MATCHES "yourfile\\.cpp")
  message(FATAL_ERROR "the plain command does not compile yourfile.cpp:\n${vCommand}")
endif()
string(REPLACE "path/to/rmat" "${SOURCE_DIR}" vCommand "${vCommand}")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/yourfile.cpp" "${vExample}")
execute_process(COMMAND sh -c "${vCommand}" WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vOut)
if(NOT vResult EQUAL 0)
  message(FATAL_ERROR "the README's plain command failed (${vResult}):\n${vCommand}\n${vOut}")
endif()

file(GLOB vPrograms "${WORK_DIR}/yourfile" "${WORK_DIR}/a.out")
if(NOT vPrograms)
  message(FATAL_ERROR "the README's plain command made no program:\n${vCommand}")
endif()
list(GET vPrograms 0 vProgram)
execute_process(COMMAND "${vProgram}" RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut
                ERROR_VARIABLE vErr)
if(NOT vResult EQUAL 0 OR NOT vErr STREQUAL "" OR NOT vOut STREQUAL vPrinted)
  message(FATAL_ERROR "the README's example misbehaved (${vResult}); the README says it prints\n"
                      "${vPrinted}\nbut it printed\n${vOut}\n${vErr}")
endif()
