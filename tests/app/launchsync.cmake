# The launch meeting the sign-in, against the test backend.
tolvu_add_test(launchsync SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_launchsync.cpp
  LIBS tolvu_app tolvu_sync tolvu_testbackend Qt6::WebSockets)
