# The tasks view: empty states, "New Task", view modes, options, the grouped list and its headers.
# Berlin time and an American locale: the completed-date window counts local days.
tolvu_add_test(tasksview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tasksview.cpp
  LIBS tolvu_tasks tolvu_lifecycle tolvu_model tolvu_theme tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)

# Not a test: draws the tasks view's list, board and empty states (tasksviewshots <folder> [dark]).
add_executable(tasksviewshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/tasksviewshots.cpp)
target_link_libraries(tasksviewshots PRIVATE tolvu_tasks tolvu_lifecycle tolvu_model tolvu_theme tolvu_theme_ui
                      tolvu_core)
