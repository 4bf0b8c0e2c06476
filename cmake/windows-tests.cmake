# The Windows build (make windows) tested under wine on a private X server: the real-window
# session of the e2e suite run on doviv.exe, and what a Windows player expects of the file.
# Not in the sanitizer build: the program under test is the cross-built one either way.
if(DOVIV_SANITIZE OR NOT TARGET test_e2e)  # test_e2e: the game, X11 and GoogleTest are there
  return()
endif()
find_program(DOVIV_WINE wine)
if(NOT DOVIV_WINE)
  return()
endif()
set(DOVIV_WINDOWS_EXE ${CMAKE_SOURCE_DIR}/build-windows/doviv.exe CACHE FILEPATH
    "The cross-built game the wine tests run")
# Made once and kept: a new prefix takes a while.
set(DOVIV_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(tests/windows/doviv-wine.in ${CMAKE_BINARY_DIR}/doviv-wine @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)

# The e2e driver and session, built again for the wine wrapper with artifacts of their own (so
# the two sessions never write the same files); the headless harness likewise.
add_executable(test_windows tests/windows/windows_test.cpp tests/e2e/window_session.cpp
               tests/e2e/window_test.cpp tests/game/harness.cpp)
target_link_libraries(test_windows PRIVATE doviv_rules PkgConfig::X11 PNG::PNG)
target_include_directories(test_windows PRIVATE src tests tests/e2e)
add_dependencies(test_windows doviv doviv-headless)
target_compile_definitions(test_windows PRIVATE
  DOVIV_GAME_BINARY="${CMAKE_BINARY_DIR}/doviv-wine"
  DOVIV_NATIVE_GAME="$<TARGET_FILE:doviv>"
  DOVIV_WINDOWS_EXE="${DOVIV_WINDOWS_EXE}"
  DOVIV_NATIVE_ICON="${DOVIV_ICON_DIR}/doviv.ico"
  DOVIV_HEADLESS="$<TARGET_FILE:doviv-headless>"
  DOVIV_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts-windows"
  DOVIV_UNDER_WINE=1)
add_test(NAME windows.prefix COMMAND ${CMAKE_BINARY_DIR}/doviv-wine --make-prefix)
# Real-window tests (e2e), in their pass. Each runs alone: the sessions share the prefix's wine
# server, and wine with its own processes next to another game on two cores starves the timing
# the session checks (tones to the millisecond).
set_tests_properties(windows.prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 600
                     LABELS "e2e;windows" RUN_SERIAL ON)
doviv_add_tests(test_windows TEST_PREFIX windows. TEST_LIST DOVIV_WINDOWS_TESTS
  PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine_prefix RUN_SERIAL ON)
# The window's own tests (its close button, icon, full screen, idleness) again under a window
# manager, openbox: a window manager is what a player's desktop has, and what it does to a
# window is not what a bare server does. The game's session holds either way: once is enough.
find_program(DOVIV_OPENBOX openbox)
if(DOVIV_OPENBOX)
  doviv_add_tests(test_windows TEST_PREFIX windows-wm. TEST_FILTER WindowsWindow.*
    TEST_LIST DOVIV_WINDOWS_WM_TESTS
    PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine_prefix RUN_SERIAL ON
               ENVIRONMENT DOVIV_TEST_WINDOW_MANAGER=openbox)
endif()
# Both labels: the discovery passes a list to no property. Read after the discovered tests.
file(WRITE ${CMAKE_BINARY_DIR}/windows_labels.cmake [=[
foreach(test IN LISTS DOVIV_WINDOWS_TESTS DOVIV_WINDOWS_WM_TESTS)
  set_tests_properties(${test} PROPERTIES LABELS "e2e;windows")
endforeach()
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/windows_labels.cmake)
