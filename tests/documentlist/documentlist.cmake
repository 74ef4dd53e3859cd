# Document list query, its model and view, and the trash views. UTC keeps the day counts exact.
set(documentlist_libs tolvu_documentlist tolvu_lifecycle tolvu_model tolvu_core)
tolvu_add_test(documentlistquery
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_documentlistquery.cpp ${CMAKE_CURRENT_LIST_DIR}/documentlistfixture.h
  LIBS ${documentlist_libs} ENV TZ=UTC)
tolvu_add_test(documentlistmodel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_documentlistmodel.cpp ${CMAKE_CURRENT_LIST_DIR}/documentlistfixture.h
  LIBS ${documentlist_libs} ENV TZ=UTC)
tolvu_add_test(documentlistview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_documentlistview.cpp ${CMAKE_CURRENT_LIST_DIR}/documentlistfixture.h
  LIBS ${documentlist_libs} ENV TZ=UTC)
tolvu_add_test(trashviews
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_trashviews.cpp ${CMAKE_CURRENT_LIST_DIR}/documentlistfixture.h
  LIBS ${documentlist_libs} ENV TZ=UTC)
# Not a test: draws the list and the trash with sample documents (doclistshots <folder>).
add_executable(doclistshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/doclistshots.cpp)
target_link_libraries(doclistshots PRIVATE ${documentlist_libs} tolvu_theme tolvu_theme_ui)
target_compile_definitions(doclistshots PRIVATE ${TOLVU_TEST_DEFINITIONS})
