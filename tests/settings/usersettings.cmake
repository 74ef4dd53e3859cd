# The settings record: defaults, coding, decoding failures and equality; the holder's notifications.
tolvu_add_test(usersettings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_usersettings.cpp
  LIBS tolvu_settings tolvu_theme tolvu_core)
