# The editor screen: edit right, shortcuts, menus, documents and autosave against recording pages,
# and the stand-alone document window on the real editor page.
tolvu_add_test(screen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_screen.cpp
          ${CMAKE_CURRENT_LIST_DIR}/screenfixture.h ${CMAKE_CURRENT_LIST_DIR}/notypeinfo.cpp
  LIBS tolvu_editor_ui tolvu_lifecycle tolvu_model tolvu_theme tolvu_core tolvu_test_fakeeditorpage)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/notypeinfo.cpp PROPERTIES
  COMPILE_OPTIONS -fno-rtti SKIP_PRECOMPILE_HEADERS ON)

# One start of the real engine: a document window on the editor page from the resources.
if(TARGET tolvu_editorpage)
  tolvu_add_test(screenpage
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_screenpage.cpp ${CMAKE_CURRENT_LIST_DIR}/screenfixture.h
            ${CMAKE_CURRENT_LIST_DIR}/realpage.h
    LIBS tolvu_editor_ui tolvu_editorpage tolvu_lifecycle tolvu_model tolvu_theme tolvu_core COST 135)
  # The collaboration server that starts listening after a document was opened.
  find_program(TOLVU_NODE_EXECUTABLE node)
  if(TOLVU_NODE_EXECUTABLE)
    target_compile_definitions(test_screenpage PRIVATE
      TOLVU_NODE_EXECUTABLE="${TOLVU_NODE_EXECUTABLE}"
      TOLVU_COLLAB_SERVER="${CMAKE_CURRENT_LIST_DIR}/../support/collab-server.cjs")
  endif()
endif()

# A look at the editor screen with a document open (not a test): screen_preview light|dark.
add_executable(screen_preview EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/screenpreview.cpp)
target_link_libraries(screen_preview PRIVATE tolvu_editor_ui tolvu_editorpage tolvu_theme_ui)
