# Built from its own sources so that it does not wait for every view module the application links.
set(community_sources ${PROJECT_SOURCE_DIR}/src/app/communitycontent.cpp ${PROJECT_SOURCE_DIR}/src/app/communitywindow.cpp
  ${PROJECT_SOURCE_DIR}/src/app/viewstyle.cpp)
tolvu_add_test(community SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_community.cpp ${community_sources}
  LIBS tolvu_core tolvu_theme tolvu_theme_ui Qt6::Widgets)
target_include_directories(test_community PRIVATE ${PROJECT_SOURCE_DIR}/src)
