# Berlin time and US English: due dates are local days.
tolvu_add_test(taskcard
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_taskcard.cpp
  LIBS tolvu_tasks tolvu_lifecycle tolvu_theme tolvu_model tolvu_core
  ENV TZ=Europe/Berlin)
# Not a test: draws the kanban board with sample tasks, light and dark (kanbanshots <folder>).
add_executable(kanbanshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/kanbanshots.cpp)
target_link_libraries(kanbanshots PRIVATE tolvu_tasks tolvu_lifecycle tolvu_model tolvu_theme tolvu_theme_ui)
