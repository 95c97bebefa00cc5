# cmake -DARCHIVE=<libblas.a> -DAR=<ar> -DNM=<nm> -DOBJCOPY=<objcopy> -DOUT=<archive> -P ...
#
# Takes reference BLAS's double-precision real routines (Fortran and CBLAS, with the Fortran
# wrappers CBLAS calls and lsame) out of Debian's libblas.a and renames every routine they
# define rmat_ref_*, so that a test links them beside the face's own names. Their error
# reports keep going to xerbla_ and cblas_xerbla, and CBLAS's flags stay RowMajorStrg and
# CBLAS_CallFromC: the test program defines all four.
get_filename_component(vDir "${OUT}" DIRECTORY)
set(vWork "${vDir}/reference-objects")
file(REMOVE_RECURSE "${vWork}")
file(MAKE_DIRECTORY "${vWork}")
execute_process(COMMAND "${AR}" t "${ARCHIVE}" OUTPUT_VARIABLE vMembers RESULT_VARIABLE vResult)
if(NOT vResult EQUAL 0)
  message(FATAL_ERROR "could not list ${ARCHIVE}")
endif()
string(REGEX MATCHALL "[^\n]+" vMembers "${vMembers}")
set(vObjects)
foreach(vMember IN LISTS vMembers)
  # d* and id* with their cblas_ forms; dz* and dcabs1 take complex operands.
  if(vMember MATCHES "^(cblas_)?i?d[a-z0-9]*\\.o$" AND NOT vMember MATCHES "^(cblas_)?d(z|cabs1)"
     OR vMember STREQUAL "lsame.o")
    list(APPEND vObjects "${vMember}")
  endif()
endforeach()
execute_process(COMMAND "${AR}" x "${ARCHIVE}" ${vObjects} WORKING_DIRECTORY "${vWork}"
                RESULT_VARIABLE vResult)
if(NOT vResult EQUAL 0)
  message(FATAL_ERROR "could not take the double routines out of ${ARCHIVE}")
endif()
execute_process(COMMAND "${NM}" --defined-only -g -P ${vObjects} WORKING_DIRECTORY "${vWork}"
                OUTPUT_VARIABLE vSymbols RESULT_VARIABLE vResult)
if(NOT vResult EQUAL 0)
  message(FATAL_ERROR "could not list the routines of ${ARCHIVE}")
endif()
string(REGEX MATCHALL "[^\n]+" vLines "${vSymbols}")
set(vRenames "")
foreach(vLine IN LISTS vLines)
  # "name type value size" once per symbol; "member.o:" lines name the objects.
  if(vLine MATCHES "^([A-Za-z_][A-Za-z0-9_]*) [TDBR] ")
    string(APPEND vRenames "${CMAKE_MATCH_1} rmat_ref_${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE "${vWork}/renames.txt" "${vRenames}")
foreach(vObject IN LISTS vObjects)
  execute_process(COMMAND "${OBJCOPY}" --redefine-syms=renames.txt "${vObject}"
                  WORKING_DIRECTORY "${vWork}" RESULT_VARIABLE vResult)
  if(NOT vResult EQUAL 0)
    message(FATAL_ERROR "could not rename the routines of ${vObject}")
  endif()
endforeach()
file(REMOVE "${OUT}")
execute_process(COMMAND "${AR}" rcs "${OUT}" ${vObjects} WORKING_DIRECTORY "${vWork}"
                RESULT_VARIABLE vResult)
if(NOT vResult EQUAL 0)
  message(FATAL_ERROR "could not write ${OUT}")
endif()
