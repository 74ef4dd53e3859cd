# What incoming registry messages do to the store, against the test backend.
tolvu_add_test(sync_registry_inbound SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_registryinbound.cpp
  LIBS tolvu_sync tolvu_testbackend Qt6::WebSockets)
