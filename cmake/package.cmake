# The Debian package (`make deb`, or cpack -G DEB in the build folder): what install.cmake
# installs, under /usr. Its version is read when CPack runs (cpack-project.cmake), so that
# it follows the build's version like every --version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME doviv)
set(CPACK_PACKAGE_VENDOR "The DOVIV developers")
set(CPACK_PACKAGE_CONTACT ${DOVIV_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${DOVIV_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "traditional African sowing game of two rows of six pits")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/description.txt)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Packed as the default component, so that CPack's install writes its own manifest and
# leaves install_manifest.txt to `make install` and `make uninstall`.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};doviv;Unspecified;/")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack-project.cmake)
set(CPACK_DOVIV_VERSION_FILE ${CMAKE_BINARY_DIR}/generated/version.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# "games" would ask for /usr/games, but the game installs in bin with its tools.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The SDL2 runtime and the rest come from the binaries' own links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# CPack packs the build as it stands and builds nothing itself: `make deb` builds first, and
# a package test running beside the other tests must not relink the programs they run.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
