# The web build made to work offline, once its files are in place:
#   cmake -DWEB_DIR=build-web -DWORKER_IN=src/platform/web/sw.js.in -P web-offline.cmake
# writes WEB_DIR/sw.js, the service worker, with the list of the files the page is made of
# (every file of WEB_DIR itself of a kind a page is made of; folders below, such as tables/,
# are fetched when asked for and kept then) and the SHA-256 of each; the build's name is made
# from that list, so that any change to any file makes a new worker. Then a gzip -9n copy
# (FILE.gz) beside each file that compresses, the worker's included, written after the file,
# as the relay sends a copy only when it is not older than its file.
cmake_policy(SET CMP0057 NEW)  # IN_LIST
foreach(var IN ITEMS WEB_DIR WORKER_IN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "web-offline.cmake needs -D${var}=…")
  endif()
endforeach()

file(GLOB candidates RELATIVE "${WEB_DIR}" "${WEB_DIR}/*")
list(SORT candidates)
set(files "")
foreach(name IN LISTS candidates)
  if(IS_DIRECTORY "${WEB_DIR}/${name}" OR name STREQUAL "sw.js" OR name MATCHES "^\\.")
    continue()
  endif()
  if(name MATCHES "\\.(html|js|wasm|css|webmanifest|png|svg|ico)$")
    list(APPEND files "${name}")
  endif()
endforeach()
if(NOT "index.html" IN_LIST files OR NOT "doviv.js" IN_LIST files OR NOT "doviv.wasm" IN_LIST files)
  message(FATAL_ERROR "${WEB_DIR} holds no whole web build (index.html, doviv.js, doviv.wasm)")
endif()

set(listing "")
set(entries "")
foreach(name IN LISTS files)
  file(SHA256 "${WEB_DIR}/${name}" digest)
  string(APPEND listing "${name} ${digest}\n")
  if(entries)
    string(APPEND entries ",\n  ")
  endif()
  string(APPEND entries "\"${name}\": \"${digest}\"")
endforeach()
string(SHA256 build "${listing}")
string(SUBSTRING "${build}" 0 16 DOVIV_WEB_BUILD)
set(DOVIV_WEB_FILES "{\n  ${entries},\n}")
configure_file("${WORKER_IN}" "${WEB_DIR}/sw.js" @ONLY)

foreach(name IN LISTS files ITEMS sw.js)
  if(name MATCHES "\\.(png|ico)$")
    continue()  # compressed already
  endif()
  execute_process(COMMAND gzip -9nc "${WEB_DIR}/${name}" OUTPUT_FILE "${WEB_DIR}/${name}.gz.part"
                  RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE "${WEB_DIR}/${name}.gz.part")
    message(FATAL_ERROR "gzip failed on ${WEB_DIR}/${name}")
  endif()
  file(RENAME "${WEB_DIR}/${name}.gz.part" "${WEB_DIR}/${name}.gz")
endforeach()
message(STATUS "Web build ${DOVIV_WEB_BUILD}: ${files}, sw.js and their gzipped copies")
