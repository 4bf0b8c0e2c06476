# The version of every program, re-read from git at each build (see describe-version.cmake).
# Targets that print it link doviv_version and include "version.h".
set(DOVIV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_target(doviv-version
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DTEMPLATE=${CMAKE_SOURCE_DIR}/cmake/version.h.in -DOUTPUT_DIR=${DOVIV_GENERATED_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/describe-version.cmake
  BYPRODUCTS ${DOVIV_GENERATED_DIR}/version.h ${DOVIV_GENERATED_DIR}/version.cmake
  VERBATIM)
add_library(doviv_version INTERFACE)
target_include_directories(doviv_version INTERFACE ${DOVIV_GENERATED_DIR})
add_dependencies(doviv_version doviv-version)
