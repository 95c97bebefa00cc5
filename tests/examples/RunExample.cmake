# cmake -P RunExample.cmake: runs an example program and compares what it writes, byte for
# byte, with the expected files; standard error must be empty unless EXPECTED_ERR is given.
# Inputs: PROGRAM, EXPECTED_OUT; optional EXPECTED_ERR and EMULATOR (a cross build's runner).
cmake_minimum_required(VERSION 3.16)
foreach(vVar PROGRAM EXPECTED_OUT)
  if(NOT DEFINED ${vVar})
    message(FATAL_ERROR "${vVar} is not set")
  endif()
endforeach()

execute_process(COMMAND ${EMULATOR} "${PROGRAM}" RESULT_VARIABLE vResult
                OUTPUT_VARIABLE vOut ERROR_VARIABLE vErr)
if(NOT vResult EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${vResult}):\n${vOut}\n${vErr}")
endif()

file(READ "${EXPECTED_OUT}" vExpectedOut)
set(vExpectedErr "")
if(DEFINED EXPECTED_ERR)
  file(READ "${EXPECTED_ERR}" vExpectedErr)
endif()
if(NOT vOut STREQUAL vExpectedOut)
  message(FATAL_ERROR "standard output differs.\nexpected:\n${vExpectedOut}\ngot:\n${vOut}")
endif()
if(NOT vErr STREQUAL vExpectedErr)
  message(FATAL_ERROR "standard error differs.\nexpected:\n${vExpectedErr}\ngot:\n${vErr}")
endif()
