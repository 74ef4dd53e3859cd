tolvu_add_test(taskstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_taskstore.cpp LIBS tolvu_model)
tolvu_add_test(documentstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_documentstore.cpp LIBS tolvu_model)
