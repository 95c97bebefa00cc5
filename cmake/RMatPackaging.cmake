# CPack: `cpack -G DEB` in a build tree makes librmat-dev_<version>_<arch>.deb from the
# development component alone, whatever else this build was asked to install.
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
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_PACKAGE_NAME "librmat-dev")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RMAT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_PACKAGE_DESCRIPTION "RMat is a small C++ class for dense matrices of doubles: 1-based indices,
column-major storage, element access that is range-checked without stopping the program,
deep copies, transpose, the matrix product and printing. Every product is bit-identical to
the plain ascending sum of its terms on every CPU.

This package holds the header, the library, the CMake package and the pkg-config file.")
# A program linking the library needs a C++ standard library to link against; every
# libstdc++-N-dev provides libstdc++-dev.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libstdc++-dev")
if(BUILD_SHARED_LIBS)
  # The shared library's own run-time needs (libc, libstdc++), as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
