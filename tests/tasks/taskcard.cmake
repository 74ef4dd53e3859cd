# Berlin time and US English: due dates are local days.
tolvu_add_test(taskcard
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_taskcard.cpp
  LIBS tolvu_tasks tolvu_theme tolvu_model tolvu_core
  ENV TZ=Europe/Berlin)
