# cmake -P TestsOff.cmake: a top-level configure with -DBUILD_TESTING=OFF builds none of the
# test programs, rmat_digest included, until RMAT_BUILD_DIGEST=ON asks for the digest.
# Inputs: SOURCE_DIR, WORK_DIR, GENERATOR, CXX.
cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/Run.cmake")
rmat_require(SOURCE_DIR WORK_DIR GENERATOR CXX)

file(REMOVE_RECURSE "${WORK_DIR}")
rmat_run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
         "-DCMAKE_CXX_COMPILER=${CXX}" -DBUILD_TESTING=OFF)
# A directory of the source tree that is part of the build gets one in the build tree.
foreach(vDir tests tests/digest)
  if(EXISTS "${WORK_DIR}/${vDir}")
    message(FATAL_ERROR "-DBUILD_TESTING=OFF still builds ${vDir}")
  endif()
endforeach()

rmat_run("${CMAKE_COMMAND}" -DRMAT_BUILD_DIGEST=ON "${WORK_DIR}")
if(NOT EXISTS "${WORK_DIR}/tests/digest")
  message(FATAL_ERROR "RMAT_BUILD_DIGEST=ON does not build rmat_digest without the tests")
endif()
