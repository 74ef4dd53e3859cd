# The document search index answers as the scan of every plain text did, through edits and a late fill.
tolvu_add_test(model_searchindex SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_searchindex.cpp LIBS tolvu_model Qt6::Sql)
