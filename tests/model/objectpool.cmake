# The memory that model objects and their texts are made in.
tolvu_add_test(model_objectpool SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_objectpool.cpp LIBS tolvu_model)
