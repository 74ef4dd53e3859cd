# The account views end to end: the application, played by a driver program that links it, and the
# program itself, against the test backend with the keychain in a private session bus.
add_executable(accountdriver ${CMAKE_CURRENT_LIST_DIR}/accountdriver.cpp)
target_link_libraries(accountdriver PRIVATE tolvu_app Qt6::Test Qt6::Network)
tolvu_add_test(accountendtoend SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accountendtoend.cpp
  ${PROJECT_SOURCE_DIR}/tests/backend/backendfixture.h LIBS tolvu_testbackend Qt6::Network)
add_dependencies(test_accountendtoend accountdriver tolvu)
target_compile_definitions(test_accountendtoend PRIVATE ACCOUNT_DRIVER="$<TARGET_FILE:accountdriver>"
  TOLVU_BINARY="$<TARGET_FILE:tolvu>")
