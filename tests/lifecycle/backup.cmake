tolvu_add_test(backupfile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backupfile.cpp ${CMAKE_CURRENT_LIST_DIR}/backupfixture.h
  LIBS tolvu_lifecycle)
tolvu_add_test(localbackupservice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_localbackupservice.cpp ${CMAKE_CURRENT_LIST_DIR}/backupfixture.h
  LIBS tolvu_lifecycle)
