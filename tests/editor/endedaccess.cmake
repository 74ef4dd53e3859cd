# Access that ends, on the editor's side: the page leaves its room, the parked page goes, room tokens.
if(NOT TARGET tolvu_editor)
  return()
endif()
tolvu_add_test(endedaccess
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_endedaccess.cpp ${CMAKE_CURRENT_LIST_DIR}/fakeeditorpage.h
  LIBS tolvu_editor_webengine)
