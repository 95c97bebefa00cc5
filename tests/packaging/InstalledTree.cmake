# cmake -P InstalledTree.cmake: a plain install of the build tree holds the development files
# and nothing else (the demonstration only when asked for), and after the tree is moved a
# program still builds and runs with nothing but `pkg-config --cflags --libs rmat`. When the
# tree builds librmatblas, it is installed too, exports the BLAS names alone (and a shared
# librmat none of them), and a program that calls dgemm_ builds and runs on the moved tree
# with `pkg-config --libs rmatblas`.
# Inputs: BUILD_DIR, CONFIG, WORK_DIR, CXX, CONSUMER, DEMO (RMAT_INSTALL_DEMO).
cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/Run.cmake")
rmat_require(BUILD_DIR CONFIG WORK_DIR CXX CONSUMER DEMO)
# Whether the face is built is the build tree's own setting, not the test's.
load_cache("${BUILD_DIR}" READ_WITH_PREFIX vCache_ RMAT_BUILD_BLAS CMAKE_NM)
set(vBlas OFF)
if(vCache_RMAT_BUILD_BLAS)
  set(vBlas ON)
endif()
set(vBlasConsumer "${CMAKE_CURRENT_LIST_DIR}/../downstream/blas_consumer.cpp")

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
set(vExpectedPatterns "^lib/librmat(\\.a|\\.so(\\.[0-9]+)*)$"
    "^lib/cmake/RMat/RMatTargets-[a-z]+\\.cmake$")
if(vBlas)
  list(APPEND vExpected lib/librmatblas.so lib/librmatblas.so.1 lib/pkgconfig/rmatblas.pc)
  list(APPEND vExpectedPatterns "^lib/librmatblas\\.so\\.1\\.[0-9]+\\.[0-9]+$")
endif()
foreach(vFile ${vExpected})
  if(NOT vFile IN_LIST vFiles)
    message(FATAL_ERROR "a plain install lacks ${vFile}; it holds:\n${vFiles}")
  endif()
endforeach()
if(NOT vFiles MATCHES "(^|;)lib/(lib)?rmat\\.(a|so|lib|dylib)")
  message(FATAL_ERROR "a plain install lacks the library; it holds:\n${vFiles}")
endif()
# Nothing more: the Debian packages' layout in particular is for cpack alone.
foreach(vFile ${vFiles})
  set(vKnown OFF)
  if(vFile IN_LIST vExpected OR vFile STREQUAL "bin/testRMat")
    set(vKnown ON)
  endif()
  foreach(vPattern IN LISTS vExpectedPatterns)
    if(vFile MATCHES "${vPattern}")
      set(vKnown ON)
    endif()
  endforeach()
  if(NOT vKnown)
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

# librmatblas is to take the place of any BLAS: it must bring no name but the BLAS ones, and
# a shared librmat none of those, or a program linking both would get two dgemm_.
set(vNm "${vCache_CMAKE_NM}")
if(NOT vNm)
  find_program(RMAT_NM nm)
  set(vNm "${RMAT_NM}")
endif()
# dynamic_names(<library> <variable>): the dynamic symbols the library defines, one a line.
function(dynamic_names vLibrary vVariable)
  execute_process(COMMAND "${vNm}" -D --defined-only "${vLibrary}" RESULT_VARIABLE vResult
                  OUTPUT_VARIABLE vSymbols ERROR_VARIABLE vErr)
  if(NOT vResult EQUAL 0)
    message(FATAL_ERROR "nm -D failed on ${vLibrary} (${vResult}):\n${vErr}")
  endif()
  string(REGEX MATCHALL "[^\n]+" vLines "${vSymbols}")
  set(vNames "")
  foreach(vLine IN LISTS vLines)
    string(REGEX REPLACE "^.* " "" vName "${vLine}")
    list(APPEND vNames "${vName}")
  endforeach()
  set(${vVariable} "${vNames}" PARENT_SCOPE)
endfunction()
if(EXISTS "${WORK_DIR}/moved/lib/librmat.so.1")
  dynamic_names("${WORK_DIR}/moved/lib/librmat.so.1" vNames)
  foreach(vName IN LISTS vNames)
    # Fortran's BLAS and LAPACK names end in an underscore, CBLAS's start with cblas_.
    if(vName MATCHES "^(cblas_|xerbla|[a-z][a-z0-9]*_$)")
      string(REPLACE ";" "\n" vNames "${vNames}")
      message(FATAL_ERROR "librmat.so.1 exports the BLAS name ${vName}; it exports:\n${vNames}")
    endif()
  endforeach()
endif()
if(NOT vBlas)
  return()
endif()
dynamic_names("${WORK_DIR}/moved/lib/librmatblas.so.1" vNames)
list(SORT vNames)
# Exactly the routines its version script names: every one of them defined, nothing more.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../../blas/rmatblas.map" vMap)
string(REGEX REPLACE "/\\*.*\\*/" "" vMap "${vMap}")
string(REPLACE ";" " " vMap "${vMap}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" vListed "${vMap}")
list(REMOVE_ITEM vListed global local)
list(SORT vListed)
if(NOT vNames STREQUAL vListed)
  string(REPLACE ";" " " vNames "${vNames}")
  string(REPLACE ";" " " vListed "${vListed}")
  message(FATAL_ERROR "librmatblas.so.1 should export the names of blas/rmatblas.map alone:\n"
                      "${vListed}\nit exports:\n${vNames}")
endif()
