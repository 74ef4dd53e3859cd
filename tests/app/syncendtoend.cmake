# Synchronisation end to end: the application, played by a driver program that links it, against the
# test backend with the keychain in a private session bus, and a second client of the same person.
add_executable(syncdriver ${CMAKE_CURRENT_LIST_DIR}/syncdriver.cpp)
target_link_libraries(syncdriver PRIVATE tolvu_app tolvu_sync Qt6::Test)
tolvu_add_test(syncendtoend SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_syncendtoend.cpp
  ${PROJECT_SOURCE_DIR}/tests/backend/backendfixture.h LIBS tolvu_testbackend tolvu_sync Qt6::Network TIMEOUT 600)
add_dependencies(test_syncendtoend syncdriver)
target_compile_definitions(test_syncendtoend PRIVATE SYNC_DRIVER="$<TARGET_FILE:syncdriver>")
