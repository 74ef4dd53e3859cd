# On a screen of 800 × 480: every window and sheet fits it and scrolls inside.
tolvu_add_test(smallscreen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_smallscreen.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fakeidentityclient.h
  LIBS tolvu_app
  ENV "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/smallscreen.json")
