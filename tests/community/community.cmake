tolvu_add_test(community SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_community.cpp LIBS tolvu_community)
