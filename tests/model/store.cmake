# The object store: schema, saving, relationships, removal and fault injection; the program's start-up.
tolvu_add_test(model_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_store.cpp LIBS tolvu_model Qt6::Sql)
tolvu_add_test(model_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp LIBS Qt6::Sql TIMEOUT 120)
target_compile_definitions(test_model_startup PRIVATE TOLVU_EXECUTABLE="$<TARGET_FILE:tolvu>")
add_dependencies(test_model_startup tolvu)
