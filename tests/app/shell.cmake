# The application shell: start-up and wiring, windows, menus, deep links, the single instance.
# Built from the shell's own sources (plus the community window it opens) so that it does not wait
# for every view the application library gathers; the probe is the application built the same way.
set(shell_dir ${PROJECT_SOURCE_DIR}/src/app)
add_library(tolvu_shell_under_test STATIC
  ${shell_dir}/application.cpp ${shell_dir}/deeplinks.cpp ${shell_dir}/menucommands.cpp
  ${shell_dir}/singleinstance.cpp ${shell_dir}/tolvuapp.cpp ${shell_dir}/windowcontent.cpp
  ${shell_dir}/windowmanager.cpp
  ${shell_dir}/communitycontent.cpp ${shell_dir}/communitywindow.cpp ${shell_dir}/viewstyle.cpp)
target_include_directories(tolvu_shell_under_test PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tolvu_shell_under_test PUBLIC tolvu_core tolvu_model tolvu_lifecycle tolvu_theme
  tolvu_theme_ui Qt6::Widgets Qt6::Network)
add_executable(tolvu_shell_probe ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tolvu_shell_probe PRIVATE tolvu_shell_under_test)

set(shell_test_libs tolvu_shell_under_test)
tolvu_add_test(shellstartup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shellstartup.cpp LIBS ${shell_test_libs})
target_compile_definitions(test_shellstartup PRIVATE TOLVU_BINARY="$<TARGET_FILE:tolvu_shell_probe>")
add_dependencies(test_shellstartup tolvu_shell_probe)

tolvu_add_test(deeplinks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_deeplinks.cpp LIBS ${shell_test_libs})
tolvu_add_test(shellwindows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shellwindows.cpp LIBS ${shell_test_libs})
tolvu_add_test(menucommands SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_menucommands.cpp LIBS ${shell_test_libs})

tolvu_add_test(singleinstance SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_singleinstance.cpp LIBS ${shell_test_libs})
target_compile_definitions(test_singleinstance PRIVATE TOLVU_BINARY="$<TARGET_FILE:tolvu_shell_probe>")
add_dependencies(test_singleinstance tolvu_shell_probe)
