# The editor page bridge, page calls, web-view cache and the collaboration server action.
if(NOT TARGET tolvu_editor)
  return()
endif()

find_program(TOLVU_NODE_EXECUTABLE node)

tolvu_add_test(editorbridge
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_editorbridge.cpp
  LIBS tolvu_editor_webengine tolvu_test_fakeeditorpage)

if(TOLVU_NODE_EXECUTABLE)
  tolvu_add_test(collabserverapi
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_collabserverapi.cpp
    LIBS tolvu_editor
    TIMEOUT 120)
  target_compile_definitions(test_collabserverapi PRIVATE
    TOLVU_NODE_EXECUTABLE="${TOLVU_NODE_EXECUTABLE}"
    TOLVU_COLLAB_SERVER="${CMAKE_CURRENT_LIST_DIR}/../support/collab-server.cjs")
endif()

# One start of the real engine: the bridge with the editor page from the resources.
if(TARGET tolvu_editorpage)
  tolvu_add_test(editorbridgeengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_editorbridgeengine.cpp
    LIBS tolvu_editor_webengine tolvu_editorpage
    TIMEOUT 120)
  # The window that shows editor pages, composed for them from the start (on an X display of its own).
  tolvu_add_test(pagewindow
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pagewindow.cpp
    LIBS tolvu_editor_webengine Qt6::QuickWidgets
    TIMEOUT 120)
endif()

tolvu_add_test(localroomrelay
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_localroomrelay.cpp
  LIBS tolvu_editor_webengine tolvu_test_fakeeditorpage)
