# cmake -P InstalledTree.cmake: a plain install of the build tree holds the development files
# and nothing else (the demonstration only when asked for), and after the tree is moved a
# program still builds and runs with nothing but `pkg-config --cflags --libs rmat`.
# Inputs: BUILD_DIR, CONFIG, WORK_DIR, CXX, CONSUMER, DEMO (RMAT_INSTALL_DEMO).
cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/Run.cmake")
rmat_require(BUILD_DIR CONFIG WORK_DIR CXX CONSUMER DEMO)

find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed, so rmat.pc cannot be checked: install it "
                      "(Debian and Ubuntu: apt-get install pkg-config) and run the tests again")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
rmat_run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --config "${CONFIG}"
         --prefix "${WORK_DIR}/prefix")

file(GLOB_RECURSE vFiles RELATIVE "${WORK_DIR}/prefix" "${WORK_DIR}/prefix/*")
set(vExpected include/RMat.h include/RMatLayout.h lib/pkgconfig/rmat.pc lib/cmake/RMat/RMatConfig.cmake
    lib/cmake/RMat/RMatConfigVersion.cmake lib/cmake/RMat/RMatTargets.cmake
    share/doc/RMat/LICENSE)
foreach(vFile ${vExpected})
  if(NOT vFile IN_LIST vFiles)
    message(FATAL_ERROR "a plain install lacks ${vFile}; it holds:\n${vFiles}")
  endif()
endforeach()
if(NOT vFiles MATCHES "(^|;)lib/(lib)?rmat[^;/]*\\.(a|so|lib|dylib)")
  message(FATAL_ERROR "a plain install lacks the library; it holds:\n${vFiles}")
endif()
# Nothing more: the Debian packages' layout in particular is for cpack alone.
foreach(vFile ${vFiles})
  if(NOT vFile IN_LIST vExpected AND NOT vFile STREQUAL "bin/testRMat"
     AND NOT vFile MATCHES "^lib/librmat(\\.a|\\.so(\\.[0-9]+)*)$"
     AND NOT vFile MATCHES "^lib/cmake/RMat/RMatTargets-[a-z]+\\.cmake$")
    message(FATAL_ERROR "a plain install should not hold ${vFile}; it holds:\n${vFiles}")
  endif()
endforeach()
if(vFiles MATCHES "(^|;)bin/testRMat")
  set(vHasDemo ON)
else()
  set(vHasDemo OFF)
endif()
if((vHasDemo AND NOT DEMO) OR (DEMO AND NOT vHasDemo))
  message(FATAL_ERROR "the demonstration is installed only with RMAT_INSTALL_DEMO=ON "
                      "(here ${DEMO}); the install holds:\n${vFiles}")
endif()

# Nothing may remember where the tree was installed.
file(RENAME "${WORK_DIR}/prefix" "${WORK_DIR}/moved")
set(vEnv "PKG_CONFIG_PATH=${WORK_DIR}/moved/lib/pkgconfig" PKG_CONFIG_LIBDIR=)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${vEnv} "${PKG_CONFIG}" --cflags --libs rmat
                RESULT_VARIABLE vResult OUTPUT_VARIABLE vFlags ERROR_VARIABLE vErr
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT vResult EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know rmat:\n${vErr}")
endif()
if(NOT vFlags MATCHES "moved/lib/pkgconfig/")
  message(FATAL_ERROR "rmat.pc does not follow the moved tree: ${vFlags}")
endif()
separate_arguments(vFlags UNIX_COMMAND "${vFlags}")
rmat_run("${CXX}" "${CONSUMER}" -o "${WORK_DIR}/consumer" ${vFlags})

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${WORK_DIR}/moved/lib"
                        "${WORK_DIR}/consumer"
                RESULT_VARIABLE vResult OUTPUT_VARIABLE vOut ERROR_VARIABLE vErr)
if(NOT vOut STREQUAL "conformable:\n0  \n0  \n")
  message(FATAL_ERROR "unexpected output (${vResult}):\n${vOut}\n${vErr}")
endif()
if(vResult EQUAL 0 OR NOT vErr MATCHES "mNumCols==vRhs\\.mNumRows")
  message(FATAL_ERROR "the non-conformable product was not stopped (${vResult}):\n${vErr}")
endif()
message(STATUS "built and ran with: ${vFlags}")
