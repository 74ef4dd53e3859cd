# The tool catalogue and the stored toolbar layout; the floating toolbar and its highlight palette.
tolvu_add_test(toolbarconfiguration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_toolbarconfiguration.cpp LIBS tolvu_editor)
tolvu_add_test(editortoolbar SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_editortoolbar.cpp LIBS tolvu_editor_ui)

# A look at the toolbar over the editor page (not a test): toolbar_preview <png path>.
add_executable(toolbar_preview EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/toolbarpreview.cpp)
target_link_libraries(toolbar_preview PRIVATE tolvu_editor_ui tolvu_editorpage Qt6::WebEngineWidgets Qt6::WebChannel)
