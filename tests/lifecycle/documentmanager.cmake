# Berlin time: the trash purge is checked across daylight-saving changes.
tolvu_add_test(documentmanager
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_documentmanager.cpp
  LIBS tolvu_lifecycle tolvu_model tolvu_core
  ENV TZ=Europe/Berlin)
