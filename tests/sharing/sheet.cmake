# The share sheet against the test backend's access rooms.
tolvu_add_test(sharing_sheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sharesheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sharingfixture.h LIBS tolvu_sharing_ui tolvu_testbackend Qt6::WebSockets)
