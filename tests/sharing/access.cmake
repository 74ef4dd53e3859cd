# The access room: strict decoding and the store handlers, and the connection against the test backend.
tolvu_add_test(sharing_access_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accessmessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sharingfixture.h LIBS tolvu_sharing)
tolvu_add_test(sharing_access_room SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accessroom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sharingfixture.h LIBS tolvu_sharing tolvu_testbackend tolvu_editor_ui Qt6::WebSockets)
