# The planner settings page: hour texts, stored values shown as they are, one write per choice.
tolvu_add_test(plannersettingspage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_plannersettingsview.cpp
  LIBS tolvu_settings tolvu_planner tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)

