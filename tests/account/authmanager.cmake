# The authentication manager over a fake identity client.
tolvu_add_test(authmanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_authmanager.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fakeidentityclient.h LIBS tolvu_account)
