# The application shell: start-up and wiring, windows, menus, deep links, the single instance.
# The start-up and single-instance tests also run the application itself.
set(shell_test_libs tolvu_app)
tolvu_add_test(shellstartup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shellstartup.cpp
  LIBS ${shell_test_libs} tolvu_test_fakeeditorpage)
target_compile_definitions(test_shellstartup PRIVATE TOLVU_BINARY="$<TARGET_FILE:tolvu>")
add_dependencies(test_shellstartup tolvu)

tolvu_add_test(deeplinks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_deeplinks.cpp LIBS ${shell_test_libs})
# Windows open at their own sizes on a desktop's screen (the offscreen default, 800 × 600, fits them).
tolvu_add_test(shellwindows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shellwindows.cpp LIBS ${shell_test_libs}
  ENV "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/desktopscreen.json")
tolvu_add_test(menucommands SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_menucommands.cpp
  LIBS ${shell_test_libs} tolvu_test_fakeeditorpage)

tolvu_add_test(singleinstance SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_singleinstance.cpp LIBS ${shell_test_libs})
target_compile_definitions(test_singleinstance PRIVATE TOLVU_BINARY="$<TARGET_FILE:tolvu>")
add_dependencies(test_singleinstance tolvu)

# The launch task's onboarding window.
tolvu_add_test(onboardingstart SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_onboardingstart.cpp LIBS ${shell_test_libs})

# Every window and page in both modes, and after a switch: readable text.
tolvu_add_test(themecontrast SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_themecontrast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contrastmeter.cpp ${CMAKE_CURRENT_LIST_DIR}/contrastmeter.h
  ${PROJECT_SOURCE_DIR}/tests/support/fakeidentityclient.h
  LIBS ${shell_test_libs} tolvu_testbackend Qt6::Network Qt6::WebSockets)

# Every shortcut the menus show, pressed on the real editor page.
if(TARGET tolvu_editorpage)
  tolvu_add_test(menushortcuts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_menushortcuts.cpp
    ${PROJECT_SOURCE_DIR}/tests/editor/realpage.h ${PROJECT_SOURCE_DIR}/tests/editor/screenfixture.h
    LIBS ${shell_test_libs} tolvu_editorpage)
endif()
