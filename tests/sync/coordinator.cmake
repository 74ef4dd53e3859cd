# The synchronisation coordinator (sign-in check, activity, connect, forwarding) and the claim of
# unowned rows, on a manual clock and scheduler.
tolvu_add_test(sync_coordinator SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_synccoordinator.cpp
  LIBS tolvu_sync tolvu_testbackend Qt6::WebSockets ENV "TOLVU_COLLAB_HOST=")
