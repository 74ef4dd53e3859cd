# The planner's task list: its filter, search and completed-date rules (time zone passed in), and the
# panel over a store of its own with the registry and calendar fakes. Berlin time, an American locale.
tolvu_add_test(plannertasklistrules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_plannertasklistrules.cpp
  LIBS tolvu_planner tolvu_model tolvu_core)
tolvu_add_test(plannertasklistpanel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_plannertasklistpanel.cpp ${CMAKE_CURRENT_LIST_DIR}/plannerpanelfixture.h
  LIBS tolvu_planner tolvu_tasks tolvu_lifecycle tolvu_model tolvu_theme tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)
