# The editor page's edges in the application's windows, on the real page: typing taken away by every
# path (switch, sidebar, smart list, closing, Quit, signals, the session's end), and the first keys.
if(TARGET tolvu_editorpage)
  tolvu_add_test(pageedges SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pageedges.cpp
    ${PROJECT_SOURCE_DIR}/tests/editor/realpage.h LIBS tolvu_app tolvu_editorpage COST 105)
  find_program(TOLVU_NODE_EXECUTABLE node)
  if(TOLVU_NODE_EXECUTABLE)
    target_compile_definitions(test_pageedges PRIVATE
      TOLVU_NODE_EXECUTABLE="${TOLVU_NODE_EXECUTABLE}"
      TOLVU_COLLAB_SERVER="${PROJECT_SOURCE_DIR}/tests/support/collab-server.cjs")
  endif()
endif()
