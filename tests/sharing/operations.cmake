# Sharing operations, the invitation index and the invitations addressed to the user, against the test backend.
tolvu_add_test(sharing_operations SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sharingoperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sharingfixture.h LIBS tolvu_sharing tolvu_testbackend Qt6::WebSockets)
