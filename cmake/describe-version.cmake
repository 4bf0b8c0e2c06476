# Writes the version header: the project's version, and for a git checkout that is not
# exactly on the release tag v<version>, what `git describe --tags --always --dirty` says
# after a '+' (dashes turned to dots, so that the text stays a valid Debian version):
#   on v1.0.0, clean          1.0.0
#   on v1.0.0, edited         1.0.0+dirty
#   3 commits after v1.0.0    1.0.0+3.g1234abc
#   no tag at all             1.0.0+g1234abc
# A source tree without .git gets the plain version. The files are rewritten only when
# the text changes, so an unchanged version rebuilds nothing.
#   cmake -DSOURCE_DIR=... -DVERSION=1.0.0 -DTEMPLATE=version.h.in -DOUTPUT_DIR=... -P describe-version.cmake
set(DOVIV_VERSION ${VERSION})
if(EXISTS ${SOURCE_DIR}/.git)
  find_program(GIT_EXECUTABLE git)
  if(GIT_EXECUTABLE)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --tags --always --dirty
      OUTPUT_VARIABLE describe RESULT_VARIABLE failed
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND NOT describe STREQUAL "" AND NOT describe STREQUAL "v${VERSION}")
      string(REPLACE "." "\\." escaped ${VERSION})
      string(REGEX REPLACE "^v${escaped}-" "" describe ${describe})
      # A bare abbreviated hash: say it is one, as describe does after a tag.
      if(describe MATCHES "^[0-9a-f]+(-dirty)?$")
        set(describe "g${describe}")
      endif()
      string(REPLACE "-" "." describe ${describe})
      set(DOVIV_VERSION "${VERSION}+${describe}")
    endif()
  endif()
endif()
configure_file(${TEMPLATE} ${OUTPUT_DIR}/version.h @ONLY)
# For the packaging, read by CPack when it runs.
file(CONFIGURE OUTPUT ${OUTPUT_DIR}/version.cmake CONTENT "set(DOVIV_VERSION \"${DOVIV_VERSION}\")\n")
