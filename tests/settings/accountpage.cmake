# The account page: signed in or not, the plan, the picture, sign-out, the sign-in sheet and the delete alert.
tolvu_add_test(accountsettingspage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accountsettingsview.cpp ${PROJECT_SOURCE_DIR}/tests/support/fakeidentityclient.h
  LIBS tolvu_settings tolvu_account tolvu_account_ui tolvu_core
  ENV LANG=en_US.UTF-8)
