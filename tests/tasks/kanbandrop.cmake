tolvu_add_test(kanbandrop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_kanbandrop.cpp
  LIBS tolvu_tasks tolvu_lifecycle tolvu_model tolvu_core
  ENV TZ=Europe/Berlin)
