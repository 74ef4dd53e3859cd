# The status settings page: rows, moves, delete refusals, the edit and add sheets, the colour swatches
# and the reset to the default statuses.
tolvu_add_test(statussettings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statussettings.cpp
  LIBS tolvu_tasks tolvu_lifecycle tolvu_model tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)

# Not a test: draws the status settings page and the edit sheet (statussettingsshots <folder>).
add_executable(statussettingsshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/statussettingsshots.cpp)
target_link_libraries(statussettingsshots PRIVATE tolvu_tasks tolvu_lifecycle tolvu_model tolvu_theme tolvu_theme_ui
                      tolvu_core)
