# The test backend itself: HTTP parsing, limits, scripting hooks, and its rooms.
tolvu_add_test(backend_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backendcore.cpp
  LIBS tolvu_testbackend Qt6::Network Qt6::WebSockets)
