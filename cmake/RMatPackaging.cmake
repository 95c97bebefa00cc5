# CPack: `cpack -G DEB` in a build tree makes Debian packages as Debian lays them out,
# whatever prefix the tree was configured with and whatever else it was asked to install:
#   static build  librmat-dev  (header, static library, CMake package, rmat.pc)
#   shared build  librmat1     (the shared library, stripped, with its shlibs and ldconfig
#                               trigger) and librmat-dev (header, the .so link, CMake
#                               package, rmat.pc), which depends on that very librmat1.
# With the BLAS face (RMAT_BUILD_BLAS), either build adds librmatblas1, made as librmat1 is,
# and librmat-dev holds its .so link and rmatblas.pc too and depends on that librmatblas1.
# Other generators pack the plain install (component RMat_Development).
set(RMAT_PACKAGE_MAINTAINER "The RMat authors <rmat@example.org>"
    CACHE STRING "Maintainer written into the packages' control data")

set(CPACK_PACKAGE_NAME "librmat-dev")
set(CPACK_PACKAGE_VENDOR "The RMat authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "RMat")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build.*/")
set(CPACK_COMPONENTS_ALL RMat_Development)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# Chooses the components for each generator at cpack time.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/RMatCPackOptions.cmake")

get_target_property(vRMatType rmat TYPE)
set(vShared OFF)
if(vRMatType STREQUAL "SHARED_LIBRARY")
  set(vShared ON)
endif()
find_program(RMAT_GZIP gzip)
mark_as_advanced(RMAT_GZIP)

# Why this tree makes no Debian packages, if it makes none; cpack -G DEB then says so rather
# than pack the plain install.
set(CPACK_RMAT_NO_DEB "")
set(RMAT_DEB_RELEASE "")
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_RMAT_NO_DEB "RMat makes Debian packages on Linux only")
elseif(NOT RMAT_GZIP)
  set(CPACK_RMAT_NO_DEB "RMat's Debian packages need gzip")
else()
  # The packages' version is the latest entry of their Debian changelog, which must be one
  # for this version of RMat.
  file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/debian/changelog" vEntry LIMIT_COUNT 1)
  if(vEntry MATCHES "^rmat \\(([^)]+)-([^)-]+)\\) " AND CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    set(RMAT_DEB_RELEASE "${CMAKE_MATCH_2}")
  else()
    set(CPACK_RMAT_NO_DEB
        "cmake/debian/changelog has no entry for RMat ${PROJECT_VERSION} on top")
    message(WARNING "RMat: ${CPACK_RMAT_NO_DEB}, so cpack makes no Debian packages")
  endif()
endif()

if(RMAT_DEB_RELEASE)
  set(RMAT_DEB_VERSION "${PROJECT_VERSION}-${RMAT_DEB_RELEASE}")
  set(RMAT_DEB_RUNTIME "librmat${PROJECT_VERSION_MAJOR}")
  set(RMAT_DEB_DEVELOPMENT "librmat-dev")
  # A package installs to /usr, where Debian keeps libraries in the multiarch directory
  # (as GNUInstallDirs has it for that prefix). The tree's own prefix, /usr/local unless
  # given, names a plain lib/ instead, and a plain install keeps that.
  set(RMAT_DEB_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(RMAT_DEB_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  endif()
  rmat_install(EXPORT RMatDebianTargets LIBDIR "${RMAT_DEB_LIBDIR}" PREFIX /usr
               RUNTIME_COMPONENT RMat_Deb_Runtime DEVELOPMENT_COMPONENT RMat_Deb_Development
               BLAS_RUNTIME_COMPONENT RMat_Deb_BlasRuntime EXCLUDE_FROM_ALL)

  # The runtime packages, as <component>|<package>|<library name>: each holds one shared
  # library, named after its soname as Debian names library packages.
  set(vRuntimes "")
  if(vShared)
    list(APPEND vRuntimes "RMat_Deb_Runtime|${RMAT_DEB_RUNTIME}|rmat")
  endif()
  if(TARGET rmatblas)
    get_target_property(vBlasSoversion rmatblas SOVERSION)
    list(APPEND vRuntimes "RMat_Deb_BlasRuntime|librmatblas${vBlasSoversion}|rmatblas")
  endif()

  # Each package's /usr/share/doc/<package>: the licence in Debian's machine-readable
  # format, Debian's changelog and the upstream one, compressed as Debian wants them.
  set(vDeb "${PROJECT_BINARY_DIR}/debian")
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" vLicence)
  if(NOT vLicence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
    message(FATAL_ERROR "RMat: no copyright line in LICENSE")
  endif()
  set(RMAT_COPYRIGHT "${CMAKE_MATCH_1}")
  # A continuation line starts with a blank, and an empty one is written " .".
  string(REPLACE "\n\n" "\n.\n" RMAT_LICENSE_TEXT "${CMAKE_MATCH_2}")
  string(REPLACE "\n" "\n " RMAT_LICENSE_TEXT " ${RMAT_LICENSE_TEXT}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in" "${vDeb}/copyright" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
               "${PROJECT_SOURCE_DIR}/cmake/debian/changelog")
  foreach(vPair "${PROJECT_SOURCE_DIR}/cmake/debian/changelog|changelog.Debian.gz"
                "${PROJECT_SOURCE_DIR}/CHANGELOG.md|changelog.gz")
    string(REPLACE "|" ";" vPair "${vPair}")
    list(GET vPair 0 vFrom)
    list(GET vPair 1 vTo)
    # -n leaves out the name and time, so that the same text always gives the same bytes.
    execute_process(COMMAND "${RMAT_GZIP}" -9 -n -c "${vFrom}" OUTPUT_FILE "${vDeb}/${vTo}"
                    RESULT_VARIABLE vResult)
    if(NOT vResult EQUAL 0)
      message(FATAL_ERROR "RMat: gzip ${vFrom} failed (${vResult})")
    endif()
  endforeach()
  foreach(vEntry "RMat_Deb_Development|${RMAT_DEB_DEVELOPMENT}|" ${vRuntimes})
    string(REPLACE "|" ";" vEntry "${vEntry}")
    list(GET vEntry 0 vComponent)
    list(GET vEntry 1 vPackage)
    install(FILES "${vDeb}/copyright" "${vDeb}/changelog.Debian.gz" "${vDeb}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${vPackage}"
            COMPONENT ${vComponent} EXCLUDE_FROM_ALL)
  endforeach()

  set(CPACK_RMAT_DEB_COMPONENTS RMat_Deb_Development)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${RMAT_DEB_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_SOURCE "rmat")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RMAT_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # Debian ships shared libraries without their symbol tables.
  set(CPACK_STRIP_FILES ON)
  # Extended descriptions: lintian wants lines of at most 80 characters.
  set(vAbout [[
RMat is a small C++ class for dense matrices of doubles: 1-based indices,
column-major storage, element access that is range-checked without
stopping the program, deep copies, transpose, the matrix product and
printing. Every product is bit-identical to the plain ascending sum of
its terms on every CPU.
]])
  # librmat-dev needs no more than the C++ compiler that builds against it brings (its
  # standard library), and the very runtime packages its links point to.
  set(CPACK_DEBIAN_RMAT_DEB_DEVELOPMENT_PACKAGE_NAME "${RMAT_DEB_DEVELOPMENT}")
  set(CPACK_DEBIAN_RMAT_DEB_DEVELOPMENT_PACKAGE_SECTION "libdevel")
  if(vShared)
    set(vHolds "This package holds the header, the link to the shared library, the CMake
package and the pkg-config file.")
  else()
    set(vHolds "This package holds the header, the static library, the CMake package and
the pkg-config file.")
  endif()
  if(TARGET rmatblas)
    string(APPEND vHolds "\nIt holds librmatblas's link and pkg-config file too.")
  endif()
  set(CPACK_DEBIAN_RMAT_DEB_DEVELOPMENT_DESCRIPTION "${vAbout}\n${vHolds}")

  set(CPACK_RMAT_DEB_SHLIBDEPS "")
  set(vDepends "")
  foreach(vEntry IN LISTS vRuntimes)
    string(REPLACE "|" ";" vEntry "${vEntry}")
    list(GET vEntry 0 vComponent)
    list(GET vEntry 1 vPackage)
    list(GET vEntry 2 vName)
    list(APPEND CPACK_RMAT_DEB_COMPONENTS ${vComponent})
    list(APPEND vDepends "${vPackage} (= ${RMAT_DEB_VERSION})")
    string(TOUPPER "${vComponent}" vVar)
    set(vVar CPACK_DEBIAN_${vVar})
    set(${vVar}_PACKAGE_NAME "${vPackage}")
    set(${vVar}_PACKAGE_SECTION "libs")
    if(vName STREQUAL "rmat")
      set(${vVar}_DESCRIPTION "${vAbout}\nThis package holds the shared library.")
    else()
      set(${vVar}_DESCRIPTION "${vAbout}
librmatblas is every double-precision real routine of BLAS (levels 1, 2
and 3, Fortran's names and CBLAS's) on RMat's kernels, with the bits of
netlib's reference BLAS on every CPU. It has no header of its own:
programs use cblas.h (libblas-dev) or declare the routines themselves.
This package holds the shared library.")
    endif()
    # CPack's own shlibs and dependency scan would also write ldconfig calls into the
    # maintainer scripts, which Debian has replaced with a trigger. So each of these packages
    # brings its shlibs and trigger itself, and its dependencies are scanned after the
    # install (RMatDebShlibdeps.cmake).
    get_target_property(vSoversion ${vName} SOVERSION)
    set(vControl "${vDeb}/control/${vPackage}")
    file(WRITE "${vControl}/shlibs"
         "lib${vName} ${vSoversion} ${vPackage} (>= ${PROJECT_VERSION})\n")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/triggers" "${vControl}/triggers"
                   COPYONLY)
    set(${vVar}_PACKAGE_CONTROL_EXTRA "${vControl}/shlibs;${vControl}/triggers")
    set(${vVar}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    if(CMAKE_VERSION VERSION_LESS 3.19)
      # No scripts run after the install before 3.19: CPack's own scan, ldconfig calls and all.
      set(${vVar}_PACKAGE_SHLIBDEPS ON)
    else()
      list(APPEND CPACK_RMAT_DEB_SHLIBDEPS "${vComponent}|lib${vName}")
    endif()
  endforeach()
  if(vDepends)
    string(REPLACE ";" ", " CPACK_DEBIAN_RMAT_DEB_DEVELOPMENT_PACKAGE_DEPENDS "${vDepends}")
  endif()
  if(CPACK_RMAT_DEB_SHLIBDEPS)
    set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/RMatDebShlibdeps.cmake")
  endif()
endif()

include(CPack)
