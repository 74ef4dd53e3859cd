# Documents kept in step with their task records across launches, and the store's triggers that forget them.
tolvu_add_test(model_tasksinstep SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tasksinstep.cpp LIBS tolvu_model)
