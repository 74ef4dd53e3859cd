# The icon and emoji catalogues, the workspace colour names and the icon picker.
tolvu_add_test(iconcatalogue SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_iconcatalogue.cpp LIBS tolvu_iconpicker)
tolvu_add_test(workspaceiconpicker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_workspaceiconpicker.cpp LIBS tolvu_iconpicker)
