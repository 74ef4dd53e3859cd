# The memory that model objects and their texts are made in.
tolvu_add_test(model_objectpool SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_objectpool.cpp LIBS tolvu_model)
# The stable sorts by integral keys order as std::stable_sort does, ties kept.
tolvu_add_test(model_keyedsort SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keyedsort.cpp LIBS tolvu_model)
