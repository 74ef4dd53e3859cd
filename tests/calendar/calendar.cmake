# The calendar records, replies and bodies; the account connection against the test backend.
tolvu_add_test(calendar_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calendarmessages.cpp LIBS tolvu_calendar)
tolvu_add_test(calendar_connection SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calendarconnection.cpp
               ${CMAKE_SOURCE_DIR}/tests/backend/backendfixture.h LIBS tolvu_calendar tolvu_testbackend Qt6::Network)
tolvu_add_test(calendar_events SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calendarevents.cpp
               ${CMAKE_SOURCE_DIR}/tests/backend/backendfixture.h LIBS tolvu_calendar tolvu_testbackend Qt6::Network)
