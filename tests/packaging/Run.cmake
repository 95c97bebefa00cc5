# Helpers shared by the packaging checks, which run as `cmake -P` scripts under ctest.

# rmat_run(<command>...): runs it and stops the check with its output if it fails.
function(rmat_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut
                  ERROR_VARIABLE vOut)
  if(NOT vResult EQUAL 0)
    string(REPLACE ";" " " vCommand "${ARGN}")
    message(FATAL_ERROR "failed (${vResult}): ${vCommand}\n${vOut}")
  endif()
endfunction()

# rmat_require(<variable>...): each must be given with -D.
macro(rmat_require)
  foreach(vVar ${ARGN})
    if(NOT DEFINED ${vVar})
      message(FATAL_ERROR "${vVar} is not set")
    endif()
  endforeach()
endmacro()
