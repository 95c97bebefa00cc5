# rmat_pkgconfig_file(<output> <pc dir> <lib dir> [<prefix>]): writes rmat.pc for a layout
# whose directories are relative to the install prefix. Without a prefix, rmat.pc finds it
# from ${pcfiledir}, so the installed tree (or an unpacked package) works wherever it lies;
# with one (a package's fixed /usr), or with absolute install directories, the paths are
# written as they are.
# rmat_blas_pkgconfig_file(<output> <pc dir> <lib dir> [<prefix>]) writes rmatblas.pc, for
# librmatblas, the same way.

# Sets RMAT_PC_PREFIX, RMAT_PC_LIBDIR and RMAT_PC_INCLUDEDIR in the caller for such a layout.
function(rmat_pkgconfig_dirs vPcDir vLibDir vPrefix)
  if(IS_ABSOLUTE "${vPcDir}" OR IS_ABSOLUTE "${vLibDir}"
     OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    if(NOT vPrefix)
      set(vPrefix "${CMAKE_INSTALL_PREFIX}")
    endif()
    set(RMAT_PC_PREFIX "${vPrefix}")
    get_filename_component(RMAT_PC_LIBDIR "${vLibDir}" ABSOLUTE BASE_DIR "${vPrefix}")
    get_filename_component(RMAT_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}" ABSOLUTE
                           BASE_DIR "${vPrefix}")
  else()
    if(vPrefix)
      set(RMAT_PC_PREFIX "${vPrefix}")
    else()
      # From <prefix>/<pc dir> back up to <prefix>: one ".." per directory level.
      file(RELATIVE_PATH vUp "/${vPcDir}" "/")
      string(REGEX REPLACE "/$" "" vUp "${vUp}")
      set(RMAT_PC_PREFIX "\${pcfiledir}/${vUp}")
    endif()
    set(RMAT_PC_LIBDIR "\${prefix}/${vLibDir}")
    set(RMAT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  set(RMAT_PC_PREFIX "${RMAT_PC_PREFIX}" PARENT_SCOPE)
  set(RMAT_PC_LIBDIR "${RMAT_PC_LIBDIR}" PARENT_SCOPE)
  set(RMAT_PC_INCLUDEDIR "${RMAT_PC_INCLUDEDIR}" PARENT_SCOPE)
endfunction()

function(rmat_pkgconfig_file vOutput vPcDir vLibDir)
  rmat_pkgconfig_dirs("${vPcDir}" "${vLibDir}" "${ARGV3}")
  # A shared library's users need RMat.h's import marks (RMAT_SHARED), as CMake users get them.
  set(RMAT_PC_DEFINES "")
  # RMat runs large products on threads, and keeps its image loaded once they run (the
  # dynamic loader's functions): a program linking the static library links those libraries
  # too; a shared one brings them along itself.
  set(vLibs " -pthread")
  foreach(vLib IN LISTS CMAKE_DL_LIBS)
    string(APPEND vLibs " -l${vLib}")
  endforeach()
  set(RMAT_PC_LIBS "${vLibs}")
  set(RMAT_PC_LIBS_PRIVATE "")
  get_target_property(vType rmat TYPE)
  if(vType STREQUAL "SHARED_LIBRARY")
    set(RMAT_PC_DEFINES " -DRMAT_SHARED")
    set(RMAT_PC_LIBS "")
    set(RMAT_PC_LIBS_PRIVATE "Libs.private:${vLibs}\n")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/rmat.pc.in" "${vOutput}" @ONLY)
endfunction()

# librmatblas is always a shared library that brings what it needs itself, and it has no
# header: its users declare the BLAS routines themselves or take a system cblas.h.
function(rmat_blas_pkgconfig_file vOutput vPcDir vLibDir)
  rmat_pkgconfig_dirs("${vPcDir}" "${vLibDir}" "${ARGV3}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/rmatblas.pc.in" "${vOutput}" @ONLY)
endfunction()
