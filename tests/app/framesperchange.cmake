# The frames each action of the sidebar, the document list and the status settings sends, against the
# test backend.
tolvu_add_test(framesperchange SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_framesperchange.cpp
  LIBS tolvu_app tolvu_sync tolvu_sidebar tolvu_documentlist tolvu_testbackend Qt6::WebSockets)
