# Not a test: draws the planner and backup settings pages (settingspageshots <folder> [dark] [hold]).
add_executable(settingspageshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/settingspageshots.cpp)
target_link_libraries(settingspageshots PRIVATE tolvu_settings tolvu_planner tolvu_lifecycle tolvu_model tolvu_theme
                      tolvu_theme_ui tolvu_core)
