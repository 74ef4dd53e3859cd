# The editor's fake page comes with its meta-object code from tolvu_test_fakeeditorpage (tests/editor).
tolvu_add_test(mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp
  LIBS tolvu_app tolvu_test_fakeeditorpage)
# Not a test: the main window on Tasks and the "Tasks" window over sample tasks, for screenshots.
add_executable(taskpanelshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/taskpanelshots.cpp)
target_link_libraries(taskpanelshots PRIVATE tolvu_app)
# The sign-in banner and the person button over the application's own authentication manager.
tolvu_add_test(mainwindowaccount SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindowaccount.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fakeidentityclient.h LIBS tolvu_app)
