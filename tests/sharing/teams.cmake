# The team service against the test backend's "/api", the permission table and the team pages.
tolvu_add_test(sharing_teamservice SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_organizationservice.cpp
  ${CMAKE_SOURCE_DIR}/tests/backend/backendfixture.h LIBS tolvu_sharing tolvu_editor_ui tolvu_testbackend Qt6::Network)
tolvu_add_test(sharing_teampermissions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_teampermissions.cpp LIBS tolvu_sharing)
tolvu_add_test(sharing_teampages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_teampages.cpp
  ${CMAKE_SOURCE_DIR}/tests/backend/backendfixture.h LIBS tolvu_sharing_ui tolvu_testbackend Qt6::Network)
