# Open task cards kept per document for the sidebar's Tasks badge.
tolvu_add_test(opentaskcounts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_opentaskcounts.cpp LIBS tolvu_lifecycle)
