# cmake -P check.cmake: builds the consumer project against RMat in Release and checks that
# its program runs the conformable product and is stopped at the non-conformable one, and
# that its shared library with RMat in it (or linked to it) works from its host program.
# Inputs: RMAT_SOURCE_DIR, WORK_DIR, GENERATOR, CXX, NM, GOLDEN and MODE, one of
#   subdirectory    RMat static, through add_subdirectory
#   package         RMat static, installed and found with find_package
#   shared_hidden   RMat shared through add_subdirectory, with every target compiled to hide
#                   its symbols by default; RMat must export its class and nothing else
#   shared_install  RMat shared, installed with its demonstration: the installed program
#                   must start (with the build tree gone) and the consumer builds against it
#   exported        RMat static through add_subdirectory with RMAT_INSTALL=ON, in a project
#                   that installs and exports a library of its own linking RMat::rmat; it
#                   must install RMat's package beside its own, and without RMAT_INSTALL=ON
#                   CMake must refuse it with the error docs/building.md quotes
# Where RMat builds librmatblas (RMAT_BUILD_BLAS), the project's BLAS program links it as
# RMat::blas in every mode and must compute its product.
foreach(vVar RMAT_SOURCE_DIR WORK_DIR MODE GENERATOR CXX NM GOLDEN)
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

# A shared RMat exports its class; besides it, only the standard library's own template
# instantiations, which its headers mark visible, may show.
function(check_exports vLibrary)
  execute_process(COMMAND "${NM}" -D -C --defined-only "${vLibrary}"
    RESULT_VARIABLE vResult OUTPUT_VARIABLE vSymbols ERROR_VARIABLE vErr)
  if(NOT vResult EQUAL 0 OR NOT vSymbols MATCHES "RMat::RMat\\(int, int\\)")
    message(FATAL_ERROR "${vLibrary} does not export the class (${vResult}):\n${vSymbols}${vErr}")
  endif()
  string(REGEX MATCHALL "[^\n]+" vLines "${vSymbols}")
  foreach(vLine IN LISTS vLines)
    if(NOT vLine MATCHES "^[0-9a-fA-F]+ [A-Za-z] (RMat::|std::|__gnu_cxx::)")
      message(FATAL_ERROR "${vLibrary} exports more than the class: ${vLine}\n${vSymbols}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(vCommon -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_COMPILER=${CXX}")
set(vHidden -DCMAKE_CXX_VISIBILITY_PRESET=hidden -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON)
set(vPrefix "${WORK_DIR}/prefix")

if(MODE STREQUAL "package" OR MODE STREQUAL "shared_install")
  set(vShared -DBUILD_SHARED_LIBS=OFF)
  if(MODE STREQUAL "shared_install")
    set(vShared -DBUILD_SHARED_LIBS=ON -DRMAT_INSTALL_DEMO=ON)
  endif()
  run("${CMAKE_COMMAND}" -S "${RMAT_SOURCE_DIR}" -B "${WORK_DIR}/rmat" ${vCommon} ${vShared}
      -DBUILD_TESTING=OFF "-DCMAKE_INSTALL_PREFIX=${vPrefix}")
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}/rmat")
  run("${CMAKE_COMMAND}" --install "${WORK_DIR}/rmat")
  load_cache("${WORK_DIR}/rmat" READ_WITH_PREFIX vRMat_ RMAT_BUILD_BLAS)
  set(vWhere "-DCMAKE_PREFIX_PATH=${vPrefix}")
else()
  set(vWhere "-DRMAT_SOURCE_DIR=${RMAT_SOURCE_DIR}")
endif()

if(MODE STREQUAL "shared_install")
  # Nothing may lean on the build tree.
  file(REMOVE_RECURSE "${WORK_DIR}/rmat")
  execute_process(COMMAND "${vPrefix}/bin/testRMat" INPUT_FILE /dev/null
    RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vErr)
  file(READ "${GOLDEN}" vGolden)
  if(NOT vResult EQUAL 0 OR NOT vOut STREQUAL vGolden OR NOT vErr STREQUAL "")
    message(FATAL_ERROR "the installed testRMat did not run as it should (${vResult}):\n${vOut}\n${vErr}")
  endif()
  list(APPEND vWhere ${vHidden})
elseif(MODE STREQUAL "shared_hidden")
  list(APPEND vWhere -DBUILD_SHARED_LIBS=ON ${vHidden})
elseif(MODE STREQUAL "exported")
  list(APPEND vWhere -DCONSUMER_EXPORT=ON)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}"
                          -B "${WORK_DIR}/refused" ${vCommon} ${vWhere}
                  RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vOut)
  if(vResult EQUAL 0 OR NOT vOut MATCHES "requires target \"rmat\" that is not in any export set")
    message(FATAL_ERROR "without RMAT_INSTALL=ON the export should be refused (${vResult}):\n${vOut}")
  endif()
  list(APPEND vWhere -DRMAT_INSTALL=ON "-DCMAKE_INSTALL_PREFIX=${vPrefix}")
endif()

run("${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}" -B "${WORK_DIR}/consumer" ${vCommon} ${vWhere})
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/consumer")
if(NOT DEFINED vRMat_RMAT_BUILD_BLAS)
  load_cache("${WORK_DIR}/consumer" READ_WITH_PREFIX vRMat_ RMAT_BUILD_BLAS)
endif()

if(MODE STREQUAL "shared_hidden")
  check_exports("${WORK_DIR}/consumer/rmat/librmat.so")
elseif(MODE STREQUAL "shared_install")
  file(GLOB_RECURSE vInstalled "${vPrefix}/librmat.so")
  check_exports("${vInstalled}")
endif()

if(MODE STREQUAL "exported")
  run("${CMAKE_COMMAND}" --install "${WORK_DIR}/consumer")
  file(READ "${vPrefix}/lib/cmake/Consumer/ConsumerTargets.cmake" vTargets)
  if(NOT vTargets MATCHES "RMat::rmat")
    message(FATAL_ERROR "the exported library does not name RMat::rmat:\n${vTargets}")
  endif()
  file(READ "${vPrefix}/share/doc/RMatConsumer/LICENSE" vLicence)
  foreach(vFile lib/cmake/RMat/RMatConfig.cmake lib/cmake/RMat/RMatTargets.cmake
                share/doc/RMat/LICENSE)
    if(NOT EXISTS "${vPrefix}/${vFile}" OR NOT vLicence STREQUAL "The consumer's licence\n")
      file(GLOB_RECURSE vFiles RELATIVE "${vPrefix}" "${vPrefix}/*")
      message(FATAL_ERROR "RMat's package is not installed beside the consumer's, or took "
                          "its place; the prefix holds:\n${vFiles}")
    endif()
  endforeach()
endif()

execute_process(COMMAND "${WORK_DIR}/consumer/host"
  RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vErr)
if(NOT vResult EQUAL 0 OR NOT vOut STREQUAL "trace: 91\n")
  message(FATAL_ERROR "the host of the shared library failed (${vResult}):\n${vOut}${vErr}")
endif()

if(vRMat_RMAT_BUILD_BLAS)
  execute_process(COMMAND "${WORK_DIR}/consumer/blas_consumer"
    RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vErr)
  if(NOT vResult EQUAL 0 OR NOT vOut STREQUAL "19 22\n43 50\n")
    message(FATAL_ERROR "the program linking RMat::blas failed (${vResult}):\n${vOut}${vErr}")
  endif()
endif()

execute_process(COMMAND "${WORK_DIR}/consumer/consumer"
  RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vErr)
if(NOT vOut STREQUAL "conformable:\n0  \n0  \n")
  message(FATAL_ERROR "unexpected output:\n${vOut}")
endif()
if(vResult EQUAL 0 OR NOT vErr MATCHES "mNumCols==vRhs\\.mNumRows")
  message(FATAL_ERROR "the non-conformable product was not stopped (${vResult}):\n${vErr}")
endif()
message(STATUS "stopped as it should be (${vResult})")
