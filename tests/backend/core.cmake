# The test backend itself: HTTP parsing, limits, scripting hooks, and its rooms.
tolvu_add_test(backend_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backendcore.cpp ${CMAKE_CURRENT_LIST_DIR}/backendfixture.h
  LIBS tolvu_testbackend tolvu_test_wsclient Qt6::Network Qt6::WebSockets)
tolvu_add_test(backend_registry SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backendregistry.cpp ${CMAKE_CURRENT_LIST_DIR}/backendfixture.h
  LIBS tolvu_testbackend tolvu_test_wsclient Qt6::Network Qt6::WebSockets)
tolvu_add_test(backend_access SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backendaccess.cpp ${CMAKE_CURRENT_LIST_DIR}/backendfixture.h
  LIBS tolvu_testbackend tolvu_test_wsclient Qt6::Network Qt6::WebSockets)
tolvu_add_test(backend_statefile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backendstatefile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backendfixture.h
  LIBS tolvu_testbackend tolvu_test_wsclient Qt6::Network Qt6::WebSockets)
