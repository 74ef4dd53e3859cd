# Berlin time and US English: the cut-off is checked across daylight-saving changes, titles collate
# by the en_US rules.
tolvu_add_test(taskrules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_taskrules.cpp
  LIBS tolvu_tasks tolvu_model tolvu_core
  ENV TZ=Europe/Berlin)
