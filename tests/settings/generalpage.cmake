# The General page: the mode, the accent cards and the custom well through the theme manager, the
# sidebar toggles, each written once, and the sidebar following.
tolvu_add_test(generalsettings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_generalsettings.cpp
  LIBS tolvu_settings tolvu_sidebar tolvu_theme_ui tolvu_theme tolvu_lifecycle tolvu_model tolvu_core
  ENV LANG=en_US.UTF-8)
