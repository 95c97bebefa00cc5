# cmake -P NoBuildType.cmake: the consumer project takes RMat in with add_subdirectory and
# names no build type. RMat's own files must still be compiled optimised; the consumer's
# files keep the flags it gave them, and an optimisation level in its flags wins over RMat's.
# Only configures: the compile commands say it all.
# Inputs: RMAT_SOURCE_DIR, WORK_DIR, GENERATOR, CXX.
cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/../packaging/Run.cmake")
rmat_require(RMAT_SOURCE_DIR WORK_DIR GENERATOR CXX)

# rmat_commands(<dir> <flags> <RMat's out> <consumer's out>): configures into <dir> with
# CMAKE_CXX_FLAGS=<flags> and returns the compile commands of RMat's files and of consumer.cpp.
function(rmat_commands vDir vFlags vRMatOut vConsumerOut)
  rmat_run("${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}" -B "${vDir}" -G "${GENERATOR}"
           "-DCMAKE_CXX_COMPILER=${CXX}" -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=${vFlags}"
           -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "-DRMAT_SOURCE_DIR=${RMAT_SOURCE_DIR}")
  file(STRINGS "${vDir}/compile_commands.json" vLines REGEX "\"command\": ")
  set(vRMat "")
  set(vConsumer "")
  foreach(vLine IN LISTS vLines)
    if(vLine MATCHES " -c [^ ]*/consumer\\.cpp\"")
      list(APPEND vConsumer "${vLine}")
    elseif(vLine MATCHES " -c [^ ]*/(RMat|kernels/([A-Za-z0-9]+/)?[A-Za-z0-9]+)\\.cpp\"")
      list(APPEND vRMat "${vLine}")
    endif()
  endforeach()
  if(NOT vRMat OR NOT vConsumer)
    message(FATAL_ERROR "${vDir}/compile_commands.json lacks RMat's files or consumer.cpp")
  endif()
  set(${vRMatOut} "${vRMat}" PARENT_SCOPE)
  set(${vConsumerOut} "${vConsumer}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

rmat_commands("${WORK_DIR}/plain" "" vRMat vConsumer)
foreach(vCommand IN LISTS vRMat)
  if(NOT vCommand MATCHES " -O2 ")
    message(FATAL_ERROR "with no build type, RMat is compiled unoptimised:\n${vCommand}")
  endif()
endforeach()
if(vConsumer MATCHES " -O")
  message(FATAL_ERROR "RMat's optimisation reached the consumer's own files:\n${vConsumer}")
endif()

rmat_commands("${WORK_DIR}/own-level" "-O1" vRMat vConsumer)
foreach(vCommand IN LISTS vRMat)
  if(vCommand MATCHES " -O2 " OR NOT vCommand MATCHES " -O1 ")
    message(FATAL_ERROR "the consumer's -O1 did not decide RMat's level:\n${vCommand}")
  endif()
endforeach()
