# The game alone for 64-bit Windows, cross-built with MinGW-w64 (see cmake/mingw-w64.cmake and
# `make windows`). No tools, no tests: they run on the build machine. The font tables and the
# icon (and the catalogues) are made by the converters of a native build (they need zlib and libpng there), so they
# are taken from DOVIV_NATIVE_BUILD. SDL2 is the static one of scripts/build-sdl2-mingw, found
# through CMAKE_PREFIX_PATH.
set(DOVIV_NATIVE_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH "Native build that made the generated files")
# The numeric form of the version Windows shows in the file's properties: major,minor,patch,0.
set(DOVIV_RC_VERSION ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH})

find_package(SDL2 CONFIG REQUIRED)
if(NOT TARGET SDL2::SDL2-static)
  message(FATAL_ERROR "SDL2 has no static library: build it with scripts/build-sdl2-mingw")
endif()

set(DOVIV_FONT_DATA ${DOVIV_NATIVE_BUILD}/generated/font_data.cpp)
if(NOT EXISTS ${DOVIV_FONT_DATA})
  message(FATAL_ERROR "${DOVIV_FONT_DATA} is missing: build the native tree first (make build)")
endif()
# The catalogues, checked and compiled by the native doviv-msggen.
set(DOVIV_MESSAGE_DATA ${DOVIV_NATIVE_BUILD}/generated/message_data.cpp)
if(NOT EXISTS ${DOVIV_MESSAGE_DATA})
  message(FATAL_ERROR "${DOVIV_MESSAGE_DATA} is missing: build the native tree first (make build)")
endif()
# The icon of the file and the window's table, drawn by the native doviv-icongen.
set(DOVIV_ICON ${DOVIV_NATIVE_BUILD}/generated/icons/doviv.ico)
set(DOVIV_ICON_TABLE ${DOVIV_NATIVE_BUILD}/generated/icon_data.cpp)
if(NOT EXISTS ${DOVIV_ICON} OR NOT EXISTS ${DOVIV_ICON_TABLE})
  message(FATAL_ERROR "${DOVIV_ICON} is missing: build the native tree first (make build)")
endif()

# SDL's header would rename main for its SDL2main, which is not linked: the program's own main
# is the entry, as in the other builds.
add_compile_definitions(SDL_MAIN_HANDLED)
# One file that runs with nothing installed, as a window program: no console of its own.
add_link_options(-static -mwindows -s)

# Every layer's sources, as the native build has them in its libraries, and the SDL backend.
file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp)
add_library(doviv_platform STATIC ${PLATFORM_SOURCES} ${DOVIV_FONT_DATA} ${DOVIV_MESSAGE_DATA})
target_include_directories(doviv_platform PUBLIC src)

file(GLOB GAME_SOURCES CONFIGURE_DEPENDS src/rules/*.cpp src/engine/*.cpp src/game/*.cpp src/ui/*.cpp)
add_library(doviv_game STATIC ${GAME_SOURCES})
target_include_directories(doviv_game PUBLIC src)

file(GLOB SDL_SOURCES CONFIGURE_DEPENDS src/platform/sdl/*.cpp)
add_library(doviv_sdl STATIC ${SDL_SOURCES} ${DOVIV_ICON_TABLE})
target_include_directories(doviv_sdl PUBLIC src)
target_link_libraries(doviv_sdl PUBLIC SDL2::SDL2-static)

# The program: its main and options, the icon and version as resources.
file(GLOB APP_SOURCES CONFIGURE_DEPENDS app/doviv/*.cpp)
configure_file(cmake/doviv.rc.in ${CMAKE_BINARY_DIR}/doviv.rc @ONLY)
add_executable(doviv ${APP_SOURCES} ${CMAKE_BINARY_DIR}/doviv.rc)
set_property(SOURCE ${CMAKE_BINARY_DIR}/doviv.rc APPEND PROPERTY OBJECT_DEPENDS
             ${DOVIV_ICON} ${DOVIV_GENERATED_DIR}/version.h)
target_include_directories(doviv PRIVATE app/doviv tools/common)
target_link_libraries(doviv PRIVATE
  doviv_game -Wl,--start-group doviv_platform doviv_sdl -Wl,--end-group SDL2::SDL2-static
  doviv_version)

# What a player downloads: the program with the README and the licences in one folder, zipped
# as doviv-VERSION-windows-x86_64.zip, VERSION as --version shows it (read when it is packed).
find_file(DOVIV_SDL2_LICENSE LICENSE.txt PATHS ${CMAKE_PREFIX_PATH} PATH_SUFFIXES share/licenses/SDL2
          NO_DEFAULT_PATH REQUIRED)
set(DOVIV_ZIP_FILES
  $<TARGET_FILE:doviv> doviv.exe
  ${CMAKE_SOURCE_DIR}/README.md README.txt
  ${CMAKE_SOURCE_DIR}/LICENSE LICENSE.txt
  ${DOVIV_SDL2_LICENSE} LICENSE-SDL2.txt)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/zip.stamp
  COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR}
          -DVERSION_FILE=${DOVIV_GENERATED_DIR}/version.cmake "-DFILES=${DOVIV_ZIP_FILES}"
          -P ${CMAKE_SOURCE_DIR}/cmake/windows-zip.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/zip.stamp
  DEPENDS doviv ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${DOVIV_SDL2_LICENSE}
          ${CMAKE_SOURCE_DIR}/cmake/windows-zip.cmake ${DOVIV_GENERATED_DIR}/version.cmake
  COMMENT "Packing the zip"
  VERBATIM)
add_custom_target(doviv-zip ALL DEPENDS ${CMAKE_BINARY_DIR}/zip.stamp)
