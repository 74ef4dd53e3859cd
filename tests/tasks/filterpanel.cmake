# The document filter panel and its cards, and the stand-alone tasks window. Berlin time and an
# American locale, as the other task view tests.
tolvu_add_test(taskdocumentfilterpanel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_taskdocumentfilterpanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filterpanelfixture.h LIBS tolvu_tasks tolvu_lifecycle tolvu_model tolvu_core
  ENV TZ=Europe/Berlin)
tolvu_add_test(standalonetaskswindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_standalonetaskswindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filterpanelfixture.h LIBS tolvu_tasks tolvu_lifecycle tolvu_model tolvu_core
  ENV TZ=Europe/Berlin)
