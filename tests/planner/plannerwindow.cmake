# The planner window: the stored week start, store refreshes, "New Task", the detail sheet, statuses.
tolvu_add_test(plannerwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_plannerwindow.cpp ${CMAKE_CURRENT_LIST_DIR}/plannerpanelfixture.h
  LIBS tolvu_planner tolvu_tasks tolvu_lifecycle tolvu_model tolvu_theme tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)


# Not a test: the planner window and the main window on the planner over sample tasks
# (plannerwindowshots <light|dark> <main|window> [seconds]).
add_executable(plannerwindowshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/plannerwindowshots.cpp)
target_link_libraries(plannerwindowshots PRIVATE tolvu_app)
