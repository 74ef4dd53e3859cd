tolvu_add_test(sidebaritem SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sidebaritem.cpp LIBS tolvu_sidebar)
tolvu_add_test(sidebarmodel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sidebarmodel.cpp ${CMAKE_CURRENT_LIST_DIR}/sidebarfixture.h
  LIBS tolvu_sidebar tolvu_lifecycle)
tolvu_add_test(workspacerow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_workspacerow.cpp ${CMAKE_CURRENT_LIST_DIR}/sidebarfixture.h
  LIBS tolvu_sidebar tolvu_lifecycle)
tolvu_add_test(invitationrow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_invitationrow.cpp ${CMAKE_CURRENT_LIST_DIR}/sidebarfixture.h
  LIBS tolvu_sidebar tolvu_lifecycle)
# A window over sample data for looking at the sidebar; not a test.
add_executable(sidebardemo ${CMAKE_CURRENT_LIST_DIR}/sidebardemo.cpp ${CMAKE_CURRENT_LIST_DIR}/sidebarfixture.h)
target_link_libraries(sidebardemo PRIVATE Qt6::Test tolvu_sidebar tolvu_lifecycle tolvu_theme tolvu_theme_ui)
target_compile_definitions(sidebardemo PRIVATE ${TOLVU_TEST_DEFINITIONS})
tolvu_add_test(sidebarview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sidebarview.cpp ${CMAKE_CURRENT_LIST_DIR}/sidebarfixture.h
  LIBS tolvu_sidebar tolvu_lifecycle)
tolvu_add_test(syncstatuspopover
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_syncstatuspopover.cpp ${CMAKE_CURRENT_LIST_DIR}/sidebarfixture.h
  LIBS tolvu_sidebar tolvu_lifecycle tolvu_sync tolvu_testbackend Qt6::WebSockets)
