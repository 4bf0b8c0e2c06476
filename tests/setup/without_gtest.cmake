# The programs build where GoogleTest is not installed, and the tests are left out then.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P without_gtest.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
          -DDOVIV_SDL=OFF
  RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE configureErrors)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring without GoogleTest failed:\n${configureErrors}")
endif()
if(NOT configureErrors MATCHES "GoogleTest not found")
  message(FATAL_ERROR "no word that the tests are left out:\n${configureErrors}")
endif()
# A program of the engine builds; a test does not exist.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target doviv-bench
                RESULT_VARIABLE built OUTPUT_QUIET ERROR_VARIABLE buildErrors)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "doviv-bench did not build without GoogleTest:\n${buildErrors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target test_engine
                RESULT_VARIABLE builtTest OUTPUT_QUIET ERROR_QUIET)
if(builtTest EQUAL 0)
  message(FATAL_ERROR "test_engine was built without GoogleTest")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
