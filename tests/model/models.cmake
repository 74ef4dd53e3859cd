# The computed members of the eleven models, their value types and initialisers.
tolvu_add_test(model_members SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_modelmembers.cpp LIBS tolvu_model)
