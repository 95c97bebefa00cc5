# cmake -P check.cmake: builds the consumer against RMat in Release and checks that it
# runs the conformable product and is stopped at the non-conformable one.
# Inputs: RMAT_SOURCE_DIR, WORK_DIR, MODE (subdirectory or package), GENERATOR, CXX.
foreach(vVar RMAT_SOURCE_DIR WORK_DIR MODE GENERATOR CXX)
  if(NOT DEFINED ${vVar})
    message(FATAL_ERROR "${vVar} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vOut)
  if(NOT vResult EQUAL 0)
    message(FATAL_ERROR "failed (${vResult}): ${ARGN}\n${vOut}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(vCommon -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_COMPILER=${CXX}")

if(MODE STREQUAL "package")
  run("${CMAKE_COMMAND}" -S "${RMAT_SOURCE_DIR}" -B "${WORK_DIR}/rmat" ${vCommon}
      -DBUILD_TESTING=OFF "-DCMAKE_INSTALL_PREFIX=${WORK_DIR}/prefix")
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}/rmat")
  run("${CMAKE_COMMAND}" --install "${WORK_DIR}/rmat")
  set(vWhere "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix")
else()
  set(vWhere "-DRMAT_SOURCE_DIR=${RMAT_SOURCE_DIR}")
endif()

run("${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}" -B "${WORK_DIR}/consumer" ${vCommon} ${vWhere})
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/consumer")

execute_process(COMMAND "${WORK_DIR}/consumer/consumer"
  RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vErr)
if(NOT vOut STREQUAL "conformable:\n0  \n0  \n")
  message(FATAL_ERROR "unexpected output:\n${vOut}")
endif()
if(vResult EQUAL 0 OR NOT vErr MATCHES "mNumCols==vRhs\\.mNumRows")
  message(FATAL_ERROR "the non-conformable product was not stopped (${vResult}):\n${vErr}")
endif()
message(STATUS "stopped as it should be (${vResult})")
