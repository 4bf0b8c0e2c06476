# The browser build, configured with emcmake: the game on the web backend, as index.html,
# doviv.js and doviv.wasm in the build folder. No zlib, libpng or test libraries here: the
# font tables come from a native build's converter.
set(DOVIV_FONT_DATA "${CMAKE_SOURCE_DIR}/build/generated/font_data.cpp"
    CACHE FILEPATH "Font tables converted by a native build")
if(NOT EXISTS "${DOVIV_FONT_DATA}")
  message(FATAL_ERROR "No font tables at ${DOVIV_FONT_DATA}: build natively first (make web does)")
endif()

set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG")
set(WEB_DIR ${CMAKE_SOURCE_DIR}/src/platform/web)
file(GLOB WEB_GAME_SOURCES CONFIGURE_DEPENDS
  src/platform/*.cpp src/rules/*.cpp src/engine/*.cpp src/game/*.cpp src/ui/*.cpp
  src/platform/web/*.cpp)
add_executable(doviv ${WEB_GAME_SOURCES} ${DOVIV_FONT_DATA})
target_include_directories(doviv PRIVATE src)
set_target_properties(doviv PROPERTIES SUFFIX .js LINK_DEPENDS "${WEB_DIR}/page.js")
target_link_options(doviv PRIVATE
  -Oz -sASYNCIFY -sENVIRONMENT=web -sFILESYSTEM=0 -sINITIAL_MEMORY=8388608
  -sTOTAL_STACK=1048576 -sASYNCIFY_STACK_SIZE=65536 -sEXPORTED_FUNCTIONS=_main,_webCodeForChar
  --pre-js ${WEB_DIR}/page.js)
configure_file(${WEB_DIR}/index.html ${CMAKE_BINARY_DIR}/index.html COPYONLY)
