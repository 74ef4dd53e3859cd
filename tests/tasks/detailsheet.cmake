# The task detail sheet: debounced and immediate saves, what each control writes, tags and source,
# and the sheet presented by the tasks view in both hosts. Berlin time: the date picker keeps local time.
tolvu_add_test(taskdetailsheet
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_taskdetailsheet.cpp
  LIBS tolvu_tasks tolvu_lifecycle tolvu_model tolvu_theme tolvu_theme_ui tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)

# Not a test: draws the detail sheet of a task with tags, a due date and a source document
# (detailsheetshot <file.png> [dark]).
add_executable(detailsheetshot EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/detailsheetshot.cpp)
target_link_libraries(detailsheetshot PRIVATE tolvu_tasks tolvu_lifecycle tolvu_model tolvu_theme tolvu_theme_ui
                      tolvu_core)
