# The backup settings page on a temporary folder: create with progress, list, restore, delete, failures.
tolvu_add_test(backupsettingspage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backupsettingsview.cpp
  LIBS tolvu_settings tolvu_lifecycle tolvu_model tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)
