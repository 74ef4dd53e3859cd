tolvu_add_test(kanban
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_kanban.cpp
  LIBS tolvu_tasks tolvu_lifecycle tolvu_model tolvu_core
  ENV TZ=Europe/Berlin)
