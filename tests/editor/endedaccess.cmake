# Access that ends, on the editor's side: the page leaves its room, the parked page goes, room tokens.
if(NOT TARGET tolvu_editor)
  return()
endif()
tolvu_add_test(endedaccess
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_endedaccess.cpp
  LIBS tolvu_editor_webengine tolvu_test_fakeeditorpage)
