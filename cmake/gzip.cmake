# gzip -9n of one file, as Debian wants manual pages and changelogs compressed.
#   cmake -DIN=file -DOUT=file.gz -P gzip.cmake
execute_process(COMMAND gzip -9nc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip failed on ${IN}")
endif()
