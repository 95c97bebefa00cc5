# rmat_pkgconfig_file(<output> <pc dir relative to the prefix>): writes rmat.pc. With the
# usual relative install directories its prefix is found from ${pcfiledir}, so the installed
# tree (or an unpacked package) works wherever it lies; absolute ones are written as given.
function(rmat_pkgconfig_file vOutput vPcDir)
  if(IS_ABSOLUTE "${vPcDir}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}"
     OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(RMAT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(RMAT_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
    set(RMAT_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
  else()
    # From <prefix>/<pc dir> back up to <prefix>: one ".." per directory level.
    file(RELATIVE_PATH vUp "/${vPcDir}" "/")
    string(REGEX REPLACE "/$" "" vUp "${vUp}")
    set(RMAT_PC_PREFIX "\${pcfiledir}/${vUp}")
    set(RMAT_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(RMAT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  # A shared library's users need RMat.h's import marks (RMAT_SHARED), as CMake users get them.
  set(RMAT_PC_DEFINES "")
  get_target_property(vType rmat TYPE)
  if(vType STREQUAL "SHARED_LIBRARY")
    set(RMAT_PC_DEFINES " -DRMAT_SHARED")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/rmat.pc.in" "${vOutput}" @ONLY)
endfunction()
