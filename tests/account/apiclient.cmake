# The REST client: its errors and JSON coding, the sign-in error messages, the offline records, and its
# requests against the test backend.
tolvu_add_test(account_apicoding SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_apicoding.cpp LIBS tolvu_account)
tolvu_add_test(account_friendlyerrors SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_friendlyerrormessage.cpp LIBS tolvu_account)
tolvu_add_test(account_apirequests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_apirequests.cpp
               ${CMAKE_SOURCE_DIR}/tests/backend/backendfixture.h LIBS tolvu_account tolvu_testbackend Qt6::Network)
