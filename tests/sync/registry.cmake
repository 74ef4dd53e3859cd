# The registry room: the message format (builders and decoder) and the connection against the test backend.
tolvu_add_test(sync_registry_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_registrymessages.cpp
  LIBS tolvu_sync)
tolvu_add_test(sync_registry_connection SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_registryconnection.cpp
  LIBS tolvu_sync tolvu_testbackend Qt6::WebSockets)
tolvu_add_test(sync_registry_outbox SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_registryoutbox.cpp
  LIBS tolvu_sync tolvu_testbackend Qt6::WebSockets)
