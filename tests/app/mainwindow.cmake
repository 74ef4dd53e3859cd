# The editor's fake page (a QObject in a header) is listed so that it gets its meta-object code.
tolvu_add_test(mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp
  ${PROJECT_SOURCE_DIR}/tests/editor/fakeeditorpage.h LIBS tolvu_app)
# Not a test: the main window on Tasks and the "Tasks" window over sample tasks, for screenshots.
add_executable(taskpanelshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/taskpanelshots.cpp)
target_link_libraries(taskpanelshots PRIVATE tolvu_app)
# The sign-in banner and the person button over the application's own authentication manager.
tolvu_add_test(mainwindowaccount SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindowaccount.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fakeidentityclient.h LIBS tolvu_app)
