# Read by cpack once per generator: Debian packages take the Debian layout, every other
# generator the plain, relocatable install.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_RMAT_NO_DEB)
  message(FATAL_ERROR "${CPACK_RMAT_NO_DEB}")
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL ${CPACK_RMAT_DEB_COMPONENTS})
  set(CPACK_COMPONENTS_GROUPING IGNORE)
endif()
