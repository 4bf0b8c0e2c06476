# Read by CPack when it runs: the package takes the version of the build it packs.
if(EXISTS "${CPACK_DOVIV_VERSION_FILE}")
  include("${CPACK_DOVIV_VERSION_FILE}")
  set(CPACK_PACKAGE_VERSION "${DOVIV_VERSION}")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${DOVIV_VERSION}")
endif()
