# The Toolbar page: rows by position, removal, the delete action, drops, hidden tools, separators
# and the reset, and the editor's toolbar following.
tolvu_add_test(toolbarsettings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_toolbarsettings.cpp
  LIBS tolvu_settings tolvu_editor_ui tolvu_editor tolvu_theme tolvu_core
  ENV LANG=en_US.UTF-8)
