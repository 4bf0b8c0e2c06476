# Linux installation: the programs, a desktop entry, icons, the AppStream metainfo, manual
# pages, the copyright and changelog (component game); the relay, its manual page, its systemd
# unit and the web build it serves (component relay). `make uninstall` and the Debian packages
# (package.cmake, one for each component) follow from the same rules, and tests/release checks
# them all.
if(WIN32 OR NOT DOVIV_SDL)
  return()
endif()
include(GNUInstallDirs)

set(DOVIV_APP_ID "org.example.doviv" CACHE STRING "AppStream id of the game")
set(DOVIV_HOMEPAGE "https://doviv.example.org/" CACHE STRING "The project's home page")
set(DOVIV_SCREENSHOT_URL "${DOVIV_HOMEPAGE}docs/board.png" CACHE STRING
    "Where the metainfo's screenshot (docs/board.png) is published")
set(DOVIV_MAINTAINER "The DOVIV developers <maintainers@users.noreply.c-seed-41fcb4af.example>")
set(DOVIV_ICON_SIZES 16 32 48 64 128 256)
set(DOVIV_TOOLS doviv-headless doviv-analyze doviv-bench doviv-replay-summary doviv-tables)
set(DOVIV_WEB_BUILD ${CMAKE_SOURCE_DIR}/build-web CACHE PATH
    "The web build (make web) installed for the relay, when it is there at install time")
set(gen ${CMAKE_BINARY_DIR}/generated)

# The manual pages carry the release's version and date from NEWS.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/NEWS)
file(STRINGS ${CMAKE_SOURCE_DIR}/NEWS release REGEX "^DOVIV ${PROJECT_VERSION} \\(")
string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+" DOVIV_NEWS_DATE "${release}")
if(NOT DOVIV_NEWS_DATE)
  message(FATAL_ERROR "NEWS has no notes for ${PROJECT_VERSION}")
endif()
set(pages doviv.6)
foreach(tool IN LISTS DOVIV_TOOLS)
  list(APPEND pages ${tool}.1)
endforeach()
if(TARGET doviv-relay)
  list(APPEND pages doviv-relay.8)
endif()
set(compressed "")
foreach(page IN LISTS pages)
  configure_file(packaging/man/${page}.in ${gen}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${gen}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -DIN=${gen}/man/${page} -DOUT=${gen}/man/${page}.gz
            -P ${CMAKE_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${gen}/man/${page} ${CMAKE_SOURCE_DIR}/cmake/gzip.cmake VERBATIM)
  list(APPEND compressed ${gen}/man/${page}.gz)
endforeach()

# The metainfo's <releases> and the Debian changelog, from NEWS and the build's version.
set(metainfo ${gen}/${DOVIV_APP_ID}.metainfo.xml)
add_custom_command(OUTPUT ${metainfo} ${gen}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DNEWS=${CMAKE_SOURCE_DIR}/NEWS -DVERSION_FILE=${gen}/version.cmake
          -DPROJECT_VERSION=${PROJECT_VERSION} -DPACKAGE=doviv -DMAINTAINER=${DOVIV_MAINTAINER}
          -DMETAINFO_IN=${CMAKE_SOURCE_DIR}/packaging/doviv.metainfo.xml.in -DMETAINFO=${metainfo}
          -DCHANGELOG=${gen}/changelog.gz -DDOVIV_APP_ID=${DOVIV_APP_ID}
          -DDOVIV_HOMEPAGE=${DOVIV_HOMEPAGE} -DDOVIV_SCREENSHOT_URL=${DOVIV_SCREENSHOT_URL}
          -P ${CMAKE_SOURCE_DIR}/cmake/news.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/NEWS ${CMAKE_SOURCE_DIR}/packaging/doviv.metainfo.xml.in
          ${CMAKE_SOURCE_DIR}/cmake/news.cmake ${gen}/version.cmake
  VERBATIM)
add_custom_target(doviv-release-files ALL DEPENDS ${compressed} ${metainfo} ${gen}/changelog.gz)
# The icons are drawn by doviv-icongen (target doviv-icons) as generated/icons/doviv-N.png.
add_dependencies(doviv-release-files doviv-version doviv-icons)

# The game goes where Debian keeps games, /usr/games, in a /usr install (the package's); an
# install to another prefix keeps it in bin/ beside its tools (~/.local/bin is on the path,
# ~/.local/games is not). The folder is chosen when the install runs, as the prefix is known
# only then.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(DOVIV_GAME_DIR games)
  else()
    set(DOVIV_GAME_DIR \"${CMAKE_INSTALL_BINDIR}\")
  endif()" COMPONENT game)
install(TARGETS doviv RUNTIME DESTINATION \${DOVIV_GAME_DIR} COMPONENT game)
install(TARGETS ${DOVIV_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
install(FILES packaging/doviv.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT game)
foreach(n IN LISTS DOVIV_ICON_SIZES)
  install(FILES ${gen}/icons/doviv-${n}.png RENAME doviv.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps COMPONENT game)
endforeach()
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)
install(FILES ${gen}/man/doviv.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
foreach(tool IN LISTS DOVIV_TOOLS)
  install(FILES ${gen}/man/${tool}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT game)
endforeach()
install(FILES packaging/copyright ${gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT game)

# No .comment section in the installed programs (the compiler's version, from its start-up
# files too), as in Debian's packages: taken out of the programs once linked.
foreach(program doviv ${DOVIV_TOOLS} doviv-relay)
  if(TARGET ${program})
    add_custom_command(TARGET ${program} POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${program}>
                       VERBATIM)
  endif()
endforeach()

# The relay needs neither SDL nor the game's data, and the game no libcrypto: a package each.
# The unit names the installed paths, so it is written at install time (install-relay.cmake).
if(TARGET doviv-relay)
  install(TARGETS doviv-relay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT relay)
  install(FILES ${gen}/man/doviv-relay.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
          COMPONENT relay)
  install(FILES packaging/copyright ${gen}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/doviv-relay COMPONENT relay)
  install(CODE "
    set(DOVIV_UNIT_IN \"${CMAKE_SOURCE_DIR}/packaging/doviv-relay.service.in\")
    set(DOVIV_UNIT_WORK \"${gen}/unit\")
    set(DOVIV_WEB_BUILD \"${DOVIV_WEB_BUILD}\")
    set(DOVIV_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(DOVIV_DATADIR \"${CMAKE_INSTALL_DATADIR}\")" COMPONENT relay)
  install(SCRIPT cmake/install-relay.cmake COMPONENT relay)
endif()

# Last: the manifest of what a whole install wrote and where, for `make uninstall`
# (install-manifest.cmake). A component's install, as CPack's, writes none.
set(DOVIV_INSTALL_MANIFEST ${CMAKE_BINARY_DIR}/doviv_install_manifest.txt)
install(CODE "
  if(NOT CMAKE_INSTALL_COMPONENT)
    set(DOVIV_MANIFEST \"${DOVIV_INSTALL_MANIFEST}\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/install-manifest.cmake\")
  endif()")
add_custom_target(uninstall COMMAND ${CMAKE_SOURCE_DIR}/cmake/uninstall.sh ${DOVIV_INSTALL_MANIFEST}
                  VERBATIM)

include(cmake/package.cmake)

# The release test: once, in the plain build (not under the sanitizers).
if(BUILD_TESTING AND NOT DOVIV_SANITIZE)
  add_test(NAME release
    COMMAND ${CMAKE_SOURCE_DIR}/tests/release/release_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(release PROPERTIES LABELS release TIMEOUT 1200)
endif()
