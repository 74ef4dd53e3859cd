tolvu_add_test(iconcatalogue SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_iconcatalogue.cpp LIBS tolvu_sidebar)
tolvu_add_test(workspaceiconpicker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_workspaceiconpicker.cpp LIBS tolvu_sidebar)
