# The device credential in the system keychain: a private session bus with gnome-keyring, and none at all.
add_executable(keychainhelper ${CMAKE_CURRENT_LIST_DIR}/keychainhelper.cpp)
target_link_libraries(keychainhelper PRIVATE tolvu_account)
tolvu_add_test(keychain SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keychain.cpp
  ${PROJECT_SOURCE_DIR}/tests/backend/backendfixture.h LIBS tolvu_account tolvu_testbackend Qt6::Network)
add_dependencies(test_keychain keychainhelper tolvu)
target_compile_definitions(test_keychain PRIVATE KEYCHAIN_HELPER="$<TARGET_FILE:keychainhelper>"
  TOLVU_BINARY="$<TARGET_FILE:tolvu>")
