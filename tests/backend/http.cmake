# The test backend's HTTP endpoints, driven by QNetworkAccessManager.
foreach(area identity sharing calendar)
  tolvu_add_test(backend_${area} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backend${area}.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/httpclient.h ${CMAKE_CURRENT_LIST_DIR}/backendfixture.h LIBS tolvu_testbackend Qt6::Network Qt6::Test)
endforeach()
