# Not a test: draws the planner and backup settings pages (settingspageshots <folder> [dark] [hold]).
add_executable(settingspageshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/settingspageshots.cpp)
target_link_libraries(settingspageshots PRIVATE tolvu_settings tolvu_planner tolvu_lifecycle tolvu_model tolvu_theme
                      tolvu_theme_ui tolvu_core)
# Not a test: frames of the toolbar page and the editor toolbar halfway through their motion
# (toolbarmotionshots <folder> [dark]).
add_executable(toolbarmotionshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/toolbarmotionshots.cpp)
target_link_libraries(toolbarmotionshots PRIVATE tolvu_settings tolvu_editor_ui tolvu_editor tolvu_theme tolvu_theme_ui
                      tolvu_core)
