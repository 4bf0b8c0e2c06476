# The Debian packages (`make deb`, or cpack -G DEB in the build folder), one for each install
# component of install.cmake, under /usr: doviv, the game and its tools; doviv-relay, the relay. Their version is read when CPack runs (cpack-project.cmake), so that it follows the
# build's version like every --version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME doviv)
set(CPACK_PACKAGE_VENDOR "The DOVIV developers")
set(CPACK_PACKAGE_CONTACT ${DOVIV_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${DOVIV_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game)
if(TARGET doviv-relay)
  list(APPEND CPACK_COMPONENTS_ALL relay)
endif()
set(CPACK_DEBIAN_GAME_PACKAGE_NAME doviv)
set(CPACK_DEBIAN_RELAY_PACKAGE_NAME doviv-relay)
set(CPACK_DEBIAN_RELAY_PACKAGE_SOURCE doviv)
# Each description starts with its summary line: CPack would put a common summary
# (CPACK_PACKAGE_DESCRIPTION_SUMMARY) before both, so there is none.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/description.txt
             ${CMAKE_SOURCE_DIR}/packaging/description-relay.txt)
file(READ ${CMAKE_SOURCE_DIR}/packaging/description.txt description)
set(CPACK_DEBIAN_GAME_DESCRIPTION
    "traditional African sowing game of two rows of six pits\n${description}")
file(READ ${CMAKE_SOURCE_DIR}/packaging/description-relay.txt description)
set(CPACK_DEBIAN_RELAY_DESCRIPTION
    "server of the DOVIV web game and its two-screen rooms\n${description}")
# The relay's secret is made by its postinst and removed by its purge; its unit is left
# disabled, and an upgrade restarts it only if it runs.
set(CPACK_DEBIAN_RELAY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/deb/doviv-relay/postinst
    ${CMAKE_SOURCE_DIR}/packaging/deb/doviv-relay/prerm
    ${CMAKE_SOURCE_DIR}/packaging/deb/doviv-relay/postrm)
set(CPACK_DEBIAN_RELAY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Packed component by component, so that CPack's installs write manifests of their own and
# leave install_manifest.txt to `make install` and `make uninstall`.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};doviv;ALL;/")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack-project.cmake)
set(CPACK_DOVIV_VERSION_FILE ${CMAKE_BINARY_DIR}/generated/version.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The game is in /usr/games (install.cmake), its tools in /usr/bin.
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_RELAY_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The SDL2 runtime, libcrypto and the rest come from each package's binaries' own links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# CPack packs the build as it stands and builds nothing itself: `make deb` builds first, and
# a package test running beside the other tests must not relink the programs they run.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
