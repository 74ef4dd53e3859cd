# Document content read from the store when asked: writes that leave it alone, unsaved values, the cache bound.
tolvu_add_test(model_lazycontent SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_lazycontent.cpp LIBS tolvu_model Qt6::Sql)
