# cmake -DARCHIVE=<libblas.a> -DAR=<ar> -DOBJCOPY=<objcopy> -DOUT=<archive to write> -P ...
#
# Takes reference BLAS's dgemm, cblas_dgemm and lsame objects out of Debian's libblas.a and
# renames their routines rmat_ref_*, so that a test links them beside the face's own dgemm_ and
# cblas_dgemm. Their error reports keep going to xerbla_ and cblas_xerbla, and CBLAS's flags
# stay RowMajorStrg and CBLAS_CallFromC: the test program defines all four.
get_filename_component(vDir "${OUT}" DIRECTORY)
set(vWork "${vDir}/reference-objects")
file(REMOVE_RECURSE "${vWork}")
file(MAKE_DIRECTORY "${vWork}")
set(vObjects dgemm.o cblas_dgemm.o lsame.o)
execute_process(COMMAND "${AR}" x "${ARCHIVE}" ${vObjects} WORKING_DIRECTORY "${vWork}"
                RESULT_VARIABLE vResult)
if(NOT vResult EQUAL 0)
  message(FATAL_ERROR "could not take ${vObjects} out of ${ARCHIVE}")
endif()
foreach(vObject IN LISTS vObjects)
  execute_process(COMMAND "${OBJCOPY}" --redefine-sym dgemm_=rmat_ref_dgemm_
                          --redefine-sym cblas_dgemm=rmat_ref_cblas_dgemm
                          --redefine-sym lsame_=rmat_ref_lsame_ "${vObject}"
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
