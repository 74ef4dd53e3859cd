# An editor page session through tolvu-test-backend, which relays the collaboration rooms.
if(TARGET tolvu-test-backend AND TARGET tolvu_editorpage AND TARGET Qt6::WebEngineWidgets AND TARGET Qt6::WebChannel)
  tolvu_add_test(backend_relay SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backendrelay.cpp
    LIBS tolvu_editorpage Qt6::WebEngineWidgets Qt6::WebChannel Qt6::Network
    TIMEOUT 180)
  add_dependencies(test_backend_relay tolvu-test-backend)
  target_compile_definitions(test_backend_relay PRIVATE TOLVU_TEST_BACKEND="$<TARGET_FILE:tolvu-test-backend>")
endif()
