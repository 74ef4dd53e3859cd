# The editor's fake page (a QObject in a header) is listed so that it gets its meta-object code.
tolvu_add_test(mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mainwindow.cpp
  ${PROJECT_SOURCE_DIR}/tests/editor/fakeeditorpage.h LIBS tolvu_app)
