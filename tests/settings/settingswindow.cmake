# The settings window: the section table, the section list and its pages made afresh, and opening
# every page with stored values outside the controls without writing.
tolvu_add_test(settingsview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingsview.cpp
  LIBS tolvu_settings tolvu_tasks tolvu_editor tolvu_theme tolvu_lifecycle tolvu_model tolvu_core
  ENV LANG=en_US.UTF-8)

# Not a test: draws every section of the settings window (settingsshots <folder> [dark]).
add_executable(settingsshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/settingsshots.cpp)
target_link_libraries(settingsshots PRIVATE tolvu_settings tolvu_tasks tolvu_editor tolvu_theme tolvu_theme_ui
                      tolvu_lifecycle tolvu_model tolvu_core)
