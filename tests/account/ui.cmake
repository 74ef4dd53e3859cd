# The account views: the code entry, the sign-in banner, the onboarding overlay and its window.
tolvu_add_test(account_codeentry SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_otppininputview.cpp LIBS tolvu_account_ui)
tolvu_add_test(account_banner SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_authbannerview.cpp LIBS tolvu_account_ui)
tolvu_add_test(account_onboarding SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_onboarding.cpp LIBS tolvu_account_ui)

# A look at the account views (not a test): account_preview <view> <png> [dark].
add_executable(account_preview EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/accountpreview.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fakeidentityclient.h)
target_link_libraries(account_preview PRIVATE tolvu_account_ui tolvu_theme_ui tolvu_settings Qt6::Test)
tolvu_add_test(account_signinview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_authcontainerview.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/fakeidentityclient.h LIBS tolvu_account_ui)
tolvu_add_test(account_profilepopover SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_userprofilepopover.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/fakeidentityclient.h LIBS tolvu_account_ui)
