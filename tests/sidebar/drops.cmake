# Drag payload, drops on All Documents / workspace rows / team rows, owner rules and team rows.
tolvu_add_test(dragpayload
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sidebardragpayload.cpp
  LIBS tolvu_sidebar tolvu_core)
tolvu_add_test(drops
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sidebardrophandler.cpp
  LIBS tolvu_sidebar tolvu_lifecycle tolvu_model tolvu_core)
