# The planner's time arithmetic, the overlap layout, the week grid's layout and its task block, in
# pinned zones: Berlin's two clock changes and Santiago, which skips midnight. The functions take their
# zone; TZ only sets the views' system zone. US English for the texts.
tolvu_add_test(plannertime
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_plannertime.cpp
  LIBS tolvu_planner tolvu_model tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)
tolvu_add_test(overlaplayout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_overlaplayout.cpp
  LIBS tolvu_planner
  ENV TZ=Europe/Berlin)
tolvu_add_test(weekgridlayout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_weekgridlayout.cpp ${CMAKE_CURRENT_LIST_DIR}/weekgridfixture.h
  LIBS tolvu_planner tolvu_calendar tolvu_model tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)
tolvu_add_test(calendartaskblock
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calendartaskblock.cpp ${CMAKE_CURRENT_LIST_DIR}/weekgridfixture.h
  LIBS tolvu_planner tolvu_model tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)
# The grid widget: week navigation, header texts, taps, the block menu, the first scroll, the marker
# following the clock and the calendar polling of one or more grids.
tolvu_add_test(weeklycalendarview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_weeklycalendarview.cpp ${CMAKE_CURRENT_LIST_DIR}/weekgridfixture.h
  LIBS tolvu_planner tolvu_calendar tolvu_lifecycle tolvu_model tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)

# Not a test: draws the planner grid on a busy week, light and dark (weekgridshots <folder>).
add_executable(weekgridshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/weekgridshots.cpp)
target_link_libraries(weekgridshots PRIVATE tolvu_planner tolvu_calendar tolvu_model tolvu_theme tolvu_theme_ui
                      tolvu_core)

# The arithmetic of drops and block drags: spans, start slots, payload checks, grabs and commits.
tolvu_add_test(blockdrag
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_blockdrag.cpp ${CMAKE_CURRENT_LIST_DIR}/weekgridfixture.h
  LIBS tolvu_planner tolvu_calendar tolvu_model tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)
# The grid's writes over a store of its own: drops, mouse moves and resizes, the block menu, lost
# drags, event drags and late calendar events.
tolvu_add_test(plannerdrop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_plannerdrop.cpp ${CMAKE_CURRENT_LIST_DIR}/plannerpanelfixture.h
          ${CMAKE_CURRENT_LIST_DIR}/weekgridfixture.h
  LIBS tolvu_planner tolvu_tasks tolvu_calendar tolvu_lifecycle tolvu_model tolvu_theme tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)
# The calendar event block's rules and the event detail sheet: colours, heights, texts, the save rule.
tolvu_add_test(calendareventviews
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calendareventviews.cpp
  LIBS tolvu_planner tolvu_calendar tolvu_model tolvu_core
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)

# Not a test: calendar events in the grid and an event's detail sheet (calendareventshots <folder>).
add_executable(calendareventshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/calendareventshots.cpp)
target_link_libraries(calendareventshots PRIVATE tolvu_planner tolvu_calendar tolvu_model tolvu_theme tolvu_theme_ui
                      tolvu_core)
# The grid over the calendar service and the test backend: polling of two grids, an event resized.
tolvu_add_test(plannercalendarbackend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_plannercalendarbackend.cpp ${CMAKE_CURRENT_LIST_DIR}/weekgridfixture.h
          ${CMAKE_SOURCE_DIR}/tests/backend/backendfixture.h
  LIBS tolvu_planner tolvu_calendar tolvu_testbackend tolvu_model tolvu_core Qt6::Network
  ENV TZ=Europe/Berlin LANG=en_US.UTF-8)
