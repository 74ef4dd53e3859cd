# The Editor page: font entries, slider steps and texts, the preset picker, colours and resets,
# spelling keys and the custom words, each control written once.
tolvu_add_test(editorsettings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_editorsettings.cpp
  LIBS tolvu_settings tolvu_editor tolvu_theme tolvu_core
  ENV LANG=en_US.UTF-8)
