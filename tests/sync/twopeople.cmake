# Two people, and a second device of one, against the test backend: team items, joining a team, and
# changes nobody made.
tolvu_add_test(sync_two_people SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_twopeople.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/syncdevice.h
  LIBS tolvu_sync tolvu_sidebar tolvu_testbackend Qt6::WebSockets)
