# The identity client against the test backend's identity endpoint.
tolvu_add_test(identityclient SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_identityclient.cpp
  ${PROJECT_SOURCE_DIR}/tests/backend/backendfixture.h LIBS tolvu_account tolvu_testbackend Qt6::Network)
