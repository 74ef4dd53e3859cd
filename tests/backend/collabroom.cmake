# The rules of the relayed collaboration rooms: joins, viewers' frames, sockets closed when access ends.
tolvu_add_test(backend_collabroom SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backendcollabroom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backendfixture.h
  LIBS tolvu_testbackend Qt6::Network Qt6::WebSockets)
