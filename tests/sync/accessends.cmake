# Access that ends, everywhere: two people and a second device against the test backend and its
# collaboration server, one device behind a proxy that cuts it off, with a real editor page.
if(TARGET tolvu_editorpage)
  find_program(TOLVU_NODE_EXECUTABLE node)
  if(TOLVU_NODE_EXECUTABLE)
    tolvu_add_test(sync_access_ends SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accessends.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/syncdevice.h
      ${PROJECT_SOURCE_DIR}/tests/support/tcpproxy.h ${PROJECT_SOURCE_DIR}/tests/support/collabserverprocess.h
      LIBS tolvu_sync tolvu_editor_ui tolvu_editorpage tolvu_lifecycle tolvu_theme tolvu_testbackend Qt6::WebSockets
      TIMEOUT 600)
    target_compile_definitions(test_sync_access_ends PRIVATE
      TOLVU_NODE_EXECUTABLE="${TOLVU_NODE_EXECUTABLE}"
      TOLVU_COLLAB_SERVER="${PROJECT_SOURCE_DIR}/tests/support/collab-server.cjs")
  endif()
endif()
