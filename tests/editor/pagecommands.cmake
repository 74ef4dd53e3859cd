# Commands on the real editor page: inserting over a selection, and the custom dictionary's changes
# reaching an open page (fixture dictionary).
if(TARGET tolvu_editorpage)
  tolvu_add_test(pagecommands
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pagecommands.cpp ${CMAKE_CURRENT_LIST_DIR}/screenfixture.h
            ${CMAKE_CURRENT_LIST_DIR}/realpage.h
    LIBS tolvu_editor_ui tolvu_editorpage tolvu_lifecycle tolvu_model tolvu_theme tolvu_core)
  target_compile_definitions(test_pagecommands PRIVATE
    TOLVU_SPELLING_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/spelling")
endif()
