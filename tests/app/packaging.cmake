# What `cmake --install` puts in place, and the application icon the windows show.
tolvu_add_test(packaging SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_packaging.cpp LIBS tolvu_app)
target_compile_definitions(test_packaging PRIVATE TOLVU_BUILD_DIR="${PROJECT_BINARY_DIR}"
  TOLVU_CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(test_packaging tolvu)
