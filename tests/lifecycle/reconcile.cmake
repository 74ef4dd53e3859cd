# Task extraction, reconciling documents with tasks, task operations and autosave.
foreach(name taskextractor taskreconciler autosavemanager)
  tolvu_add_test(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp LIBS tolvu_lifecycle)
  target_compile_definitions(test_${name} PRIVATE TOLVU_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/../fixtures")
endforeach()
target_link_libraries(test_taskextractor PRIVATE simdjson::simdjson)
