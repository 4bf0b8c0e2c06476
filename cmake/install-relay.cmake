# Run by the install (install(SCRIPT) in install.cmake), where the prefix is known: `make install
# PREFIX=…`, `cmake --install --prefix …` and CPack's /usr each get a unit that runs their own
# relay. Set beforehand: DOVIV_UNIT_IN, DOVIV_UNIT_WORK, DOVIV_WEB_BUILD, DOVIV_BINDIR,
# DOVIV_DATADIR (the last two as GNUInstallDirs has them).
foreach(dir IN ITEMS BINDIR DATADIR)
  if(IS_ABSOLUTE "${DOVIV_${dir}}")
    set(${dir} "${DOVIV_${dir}}")
  else()
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${DOVIV_${dir}}")
  endif()
endforeach()
set(web_root "${DATADIR}/doviv/web")

# The systemd unit: in the prefix's lib/systemd/system, except that a /usr install puts it in
# /lib/systemd/system, where Debian 12's packages have their units.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(unit_dir /lib/systemd/system)
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
set(DOVIV_RELAY_PROGRAM "${BINDIR}/doviv-relay")
set(DOVIV_RELAY_WEB_ROOT "${web_root}")
# One folder a destination, so that two installs at once do not share the file.
string(MD5 key "$ENV{DESTDIR}${unit_dir}")
configure_file("${DOVIV_UNIT_IN}" "${DOVIV_UNIT_WORK}/${key}/doviv-relay.service" @ONLY)
file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES "${DOVIV_UNIT_WORK}/${key}/doviv-relay.service")

# The web build the relay serves, when there is one: whole, or not at all. The page, its
# manifest and icons, its service worker and the gzipped copies (cmake/web-offline.cmake),
# installed with their times, as the relay sends a copy only when it is not older than its file.
# The analysis's module and its endgame tables, fetched when its panel opens, in tables/.
set(web_files index.html doviv.js doviv.wasm manifest.webmanifest sw.js doviv-192.png
    doviv-512.png doviv-maskable-512.png index.html.gz doviv.js.gz doviv.wasm.gz
    manifest.webmanifest.gz sw.js.gz tables/analysis.wasm)
foreach(seeds RANGE 0 12)
  string(LENGTH "${seeds}" digits)
  if(digits EQUAL 1)
    set(seeds "0${seeds}")
  endif()
  list(APPEND web_files tables/seeds-${seeds}.dvt)
endforeach()
set(present "")
set(missing "")
foreach(f IN LISTS web_files)
  if(EXISTS "${DOVIV_WEB_BUILD}/${f}")
    list(APPEND present "${DOVIV_WEB_BUILD}/${f}")
  else()
    list(APPEND missing ${f})
  endif()
endforeach()
if(present AND missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "${DOVIV_WEB_BUILD} is a web build without ${missing}: finish it (make web)")
elseif(present)
  foreach(f IN LISTS present)
    file(RELATIVE_PATH relative "${DOVIV_WEB_BUILD}" "${f}")
    get_filename_component(folder "${relative}" DIRECTORY)
    file(INSTALL DESTINATION "${web_root}/${folder}" TYPE FILE FILES "${f}")
  endforeach()
else()
  message(STATUS "No web build in ${DOVIV_WEB_BUILD} (make web makes it): the relay's page is "
                 "not installed")
endif()
