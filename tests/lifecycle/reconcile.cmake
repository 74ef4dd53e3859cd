# Task extraction, reconciling documents with tasks, task operations, autosave and the texts of stored content.
foreach(name taskextractor taskreconciler autosavemanager editortext)
  tolvu_add_test(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp LIBS tolvu_lifecycle)
  target_compile_definitions(test_${name} PRIVATE TOLVU_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/../fixtures")
endforeach()
target_link_libraries(test_taskextractor PRIVATE simdjson::simdjson)
