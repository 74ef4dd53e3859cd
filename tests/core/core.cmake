# Core helpers: text rules, time (clock, scheduler, timers), commands, log and settings.
tolvu_add_test(core_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coretext.cpp LIBS tolvu_core)
tolvu_add_test(core_time SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coretime.cpp LIBS tolvu_core)
tolvu_add_test(core_services SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_coreservices.cpp LIBS tolvu_core)
tolvu_add_test(core_handoverframe SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_handoverframe.cpp LIBS tolvu_core)
