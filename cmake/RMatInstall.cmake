# rmat_install(EXPORT <set> LIBDIR <dir> RUNTIME_COMPONENT <c> DEVELOPMENT_COMPONENT <c>
#              [BLAS_RUNTIME_COMPONENT <c>] [PREFIX <absolute prefix>] [EXCLUDE_FROM_ALL])
#
# Install rules for the library, its header, its CMake package and rmat.pc, laid out under
# LIBDIR (relative to the install prefix), and for librmatblas (RMat::blas in the package,
# with rmatblas.pc) when it is built. The runtime component gets what a program needs to run
# (a shared library's versioned files); librmatblas's go into BLAS_RUNTIME_COMPONENT, the
# runtime component unless given, since a program may load it without librmat. Everything
# needed to build against RMat goes into the development component. A plain install and the
# Debian packages lay out the same files differently, so the rules are made once for each; a
# layout given EXCLUDE_FROM_ALL is installed only when its components are asked for (by
# CPack). PREFIX is the prefix a layout is always installed to, which rmat.pc then names;
# without it rmat.pc finds the prefix from where it lies.
function(rmat_install)
  cmake_parse_arguments(PARSE_ARGV 0 vArg "EXCLUDE_FROM_ALL"
    "EXPORT;LIBDIR;RUNTIME_COMPONENT;DEVELOPMENT_COMPONENT;BLAS_RUNTIME_COMPONENT;PREFIX" "")
  if(NOT vArg_BLAS_RUNTIME_COMPONENT)
    set(vArg_BLAS_RUNTIME_COMPONENT ${vArg_RUNTIME_COMPONENT})
  endif()
  set(vExclude "")
  if(vArg_EXCLUDE_FROM_ALL)
    set(vExclude EXCLUDE_FROM_ALL)
  endif()
  set(vRuntime COMPONENT ${vArg_RUNTIME_COMPONENT} ${vExclude})
  set(vDevelopment COMPONENT ${vArg_DEVELOPMENT_COMPONENT} ${vExclude})
  # The CMake package lies beside the library it describes, as Debian's multiarch layout has it.
  set(vCMakeDir "${vArg_LIBDIR}/cmake/RMat")
  set(vPcDir "${vArg_LIBDIR}/pkgconfig")
  set(vOut "${PROJECT_BINARY_DIR}/install/${vArg_EXPORT}")

  install(TARGETS rmat EXPORT ${vArg_EXPORT}
    ARCHIVE DESTINATION "${vArg_LIBDIR}" ${vDevelopment}
    LIBRARY DESTINATION "${vArg_LIBDIR}" ${vRuntime}
            NAMELINK_COMPONENT ${vArg_DEVELOPMENT_COMPONENT}
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" ${vRuntime})
  if(TARGET rmatblas)
    # A shared library alone, whatever librmat is: no archive, and no DLL either (ELF only).
    install(TARGETS rmatblas EXPORT ${vArg_EXPORT}
      LIBRARY DESTINATION "${vArg_LIBDIR}" COMPONENT ${vArg_BLAS_RUNTIME_COMPONENT} ${vExclude}
              NAMELINK_COMPONENT ${vArg_DEVELOPMENT_COMPONENT})
  endif()
  install(FILES "${PROJECT_SOURCE_DIR}/RMat.h" "${PROJECT_SOURCE_DIR}/RMatLayout.h"
          DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" ${vDevelopment})

  install(EXPORT ${vArg_EXPORT} NAMESPACE RMat:: FILE RMatTargets.cmake
          DESTINATION "${vCMakeDir}" ${vDevelopment})
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/RMatConfig.cmake.in"
    "${vOut}/RMatConfig.cmake" INSTALL_DESTINATION "${vCMakeDir}")
  write_basic_package_version_file("${vOut}/RMatConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
  install(FILES "${vOut}/RMatConfig.cmake" "${vOut}/RMatConfigVersion.cmake"
          DESTINATION "${vCMakeDir}" ${vDevelopment})

  rmat_pkgconfig_file("${vOut}/rmat.pc" "${vPcDir}" "${vArg_LIBDIR}" "${vArg_PREFIX}")
  install(FILES "${vOut}/rmat.pc" DESTINATION "${vPcDir}" ${vDevelopment})
  if(TARGET rmatblas)
    rmat_blas_pkgconfig_file("${vOut}/rmatblas.pc" "${vPcDir}" "${vArg_LIBDIR}" "${vArg_PREFIX}")
    install(FILES "${vOut}/rmatblas.pc" DESTINATION "${vPcDir}" ${vDevelopment})
  endif()
endfunction()
