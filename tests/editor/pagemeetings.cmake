# The real editor page where a user action meets something under way: a new document typed into at
# once, and the task detail sheet and the editor changing one task card at once.
if(TARGET tolvu_editorpage)
  tolvu_add_test(pagemeetings
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pagemeetings.cpp ${CMAKE_CURRENT_LIST_DIR}/realpage.h
            ${CMAKE_CURRENT_LIST_DIR}/screenfixture.h
    LIBS tolvu_editor_ui tolvu_editorpage tolvu_tasks tolvu_lifecycle tolvu_model tolvu_theme tolvu_core COST 69)
endif()
