# Packs the Windows build for a player: one folder holding the program, the README and the
# licences, zipped. An older zip of another version is removed, so one zip stays.
#   cmake -DBINARY_DIR=... -DVERSION_FILE=.../version.cmake -DFILES="a;b" -P windows-zip.cmake
# VERSION_FILE sets DOVIV_VERSION; FILES are pairs: a source file, then its name in the folder.
include(${VERSION_FILE})
set(NAME doviv-${DOVIV_VERSION}-windows-x86_64)
message(STATUS "Packing ${NAME}.zip")
file(GLOB old ${BINARY_DIR}/doviv-*-windows-x86_64.zip)
file(REMOVE_RECURSE ${BINARY_DIR}/zip ${old})
file(MAKE_DIRECTORY ${BINARY_DIR}/zip/${NAME})
list(LENGTH FILES count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET FILES ${i} from)
  list(GET FILES ${j} to)
  file(COPY_FILE ${from} ${BINARY_DIR}/zip/${NAME}/${to})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${BINARY_DIR}/${NAME}.zip --format=zip ${NAME}
                WORKING_DIRECTORY ${BINARY_DIR}/zip RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${BINARY_DIR}/${NAME}.zip")
endif()
