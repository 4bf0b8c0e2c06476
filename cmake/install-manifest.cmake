# Run at the end of a whole install (install(CODE) in install.cmake): writes the manifest
# `make uninstall` goes by. CMake's install_manifest.txt names the files without DESTDIR, so
# after a staged install it names the files of the install before it; this one names each file
# where it was written, DESTDIR included, with its SHA-256, so that uninstall removes only what
# this install wrote and refuses when that is no longer what is on disk. Set beforehand:
# DOVIV_MANIFEST (where it goes).
set(destdir "$ENV{DESTDIR}")
if(NOT destdir STREQUAL "")
  # Relative to where the install ran, as file(INSTALL) took it.
  get_filename_component(destdir "${destdir}" ABSOLUTE)
endif()
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
set(text "doviv install manifest 1\ndestdir ${destdir}\nprefix ${prefix}\n")
foreach(f IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  if(f MATCHES "\n")
    message(FATAL_ERROR "a path with a line break cannot go into the manifest: ${f}")
  endif()
  file(SHA256 "${destdir}${f}" sum)
  string(APPEND text "${sum}  ${destdir}${f}\n")
endforeach()
file(WRITE "${DOVIV_MANIFEST}.new" "${text}")
file(RENAME "${DOVIV_MANIFEST}.new" "${DOVIV_MANIFEST}")
