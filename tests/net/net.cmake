# The shared network pieces against local servers on 127.0.0.1, in manual time.
tolvu_add_test(net_websocketconnection SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_websocketconnection.cpp
  LIBS tolvu_net Qt6::WebSockets Qt6::Network)
tolvu_add_test(net_httpcall SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_httpcall.cpp LIBS tolvu_net Qt6::Network)
