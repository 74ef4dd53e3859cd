# The sign-in flows: resend cooldown, browser round trip and the flow manager.
tolvu_add_test(account_cooldown SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_resendcooldowntimer.cpp LIBS tolvu_account)
tolvu_add_test(account_browsersignin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_browsersignin.cpp
               LIBS tolvu_account tolvu_testbackend)
tolvu_add_test(account_authflow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_authflowmanager.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/fakeidentityclient.h LIBS tolvu_account)
tolvu_add_test(account_signinpeer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signinpeer.cpp
               LIBS tolvu_account tolvu_testbackend tolvu_test_wsclient Qt6::WebSockets)
