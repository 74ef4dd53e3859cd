# The custom dictionary file and the Hunspell-backed checker (fixture dictionary and installed en_US).
tolvu_add_test(customdictionary SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_customdictionary.cpp LIBS tolvu_editor)
tolvu_add_test(spellchecker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_spellchecker.cpp LIBS tolvu_editor)
target_compile_definitions(test_spellchecker PRIVATE
  TOLVU_SPELLING_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/spelling")
