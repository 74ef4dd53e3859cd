# Build rules every library and program of the product follows, applied from the top-level list
# once all modules are added; tests take theirs in TolvuTest.cmake.

# Qt's strict forms: no implicit conversion from char strings, no narrowing in connects, iterators
# kept apart from const ones.
add_library(tolvu_qt_strict INTERFACE)
target_compile_definitions(tolvu_qt_strict INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_STRICT_ITERATORS)

# Tests use the same strict forms as the product code.
set(TOLVU_TEST_DEFINITIONS QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_STRICT_ITERATORS)

# Off by default: with GCC 12 and debug information, loading the precompiled headers made a clean
# build slower here than parsing the headers each time.
option(TOLVU_PRECOMPILED_HEADERS "Precompile the common Qt headers" OFF)

# Sources of a library or program compiled a few at a time in one unit: the Qt headers are parsed once
# per batch instead of once per file. File-local names must therefore differ across a module's files.
option(TOLVU_UNITY_BUILD "Compile the product's sources in batches" ON)

# The strict defines, batched compilation and a precompiled header (with widget headers where the target links Qt
# Widgets, Gui headers with Gui; none for resource-only targets) for every library and program made in dir and below;
# the header check is left bare, since it shows what a header includes, and the tests have theirs.
function(tolvu_apply_build_rules dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR target MATCHES "^(tolvu_header_check|tolvu_test_pch_.*)$")
      continue()
    endif()
    if(TOLVU_PRECOMPILED_HEADERS)
      get_target_property(links ${target} LINK_LIBRARIES)
      list(FILTER links INCLUDE REGEX "^(Qt6::[A-Za-z]+|tolvu_[a-z_]+)$")
      tolvu_qt_level(level ${links})
      if(level STREQUAL "widgets")
        target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/widgets.h)
      elseif(level STREQUAL "gui")
        target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/gui.h)
      endif()
    endif()
    target_link_libraries(${target} PRIVATE tolvu_qt_strict)
    if(TOLVU_UNITY_BUILD)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    if(NOT subdir MATCHES "^${PROJECT_SOURCE_DIR}/tests/")
      tolvu_apply_build_rules(${subdir})
    endif()
  endforeach()
endfunction()

# The Qt level a target's compile definitions come from: widgets, gui or core, following the
# public links of the given targets (a PRIVATE link of a static library passes no definitions).
function(tolvu_qt_level out)
  set(level core)
  set(seen "")
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen OR NOT TARGET ${target})
      continue()
    endif()
    list(APPEND seen ${target})
    if(target STREQUAL "Qt6::Widgets")
      set(level widgets)
      break()
    elseif(target STREQUAL "Qt6::Gui")
      set(level gui)
    endif()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(FILTER links EXCLUDE REGEX "^\\$<")
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# The tests share three precompiled headers, one per Qt level, each built by a stand-in program so
# that its flags are a test's; a test reuses the one of its level.
function(tolvu_add_test_pch)
  if(TOLVU_PRECOMPILED_HEADERS)
    foreach(level core gui widgets)
      set(pch tolvu_test_pch_${level})
      add_executable(${pch} ${PROJECT_SOURCE_DIR}/cmake/pch/tests.cpp)
      if(level STREQUAL "core")
        target_link_libraries(${pch} PRIVATE Qt6::Core)
        target_precompile_headers(${pch} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/qtcore.h)
      elseif(level STREQUAL "gui")
        target_link_libraries(${pch} PRIVATE Qt6::Gui)
        target_precompile_headers(${pch} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/gui.h)
      else()
        target_link_libraries(${pch} PRIVATE Qt6::Widgets)
        target_precompile_headers(${pch} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/widgets.h)
      endif()
      target_compile_definitions(${pch} PRIVATE ${TOLVU_TEST_DEFINITIONS})
      # Compiled as the tests are, or they could not use it.
      target_compile_options(${pch} PRIVATE ${TOLVU_TEST_COMPILE_OPTIONS})
    endforeach()
  endif()
endfunction()

# qt_add_resources over files that a custom target of another directory generates. Each generated file has
# that one producing target: the resource targets qt_add_resources makes here only wait for it. (A custom
# command whose outputs a resource is made from is otherwise copied into every target of its directory that
# lists them, and a parallel Make runs the copies at the same time.)
function(tolvu_add_generated_resources target name generator)
  qt_add_resources(${target} ${name} ${ARGN} OUTPUT_TARGETS resource_targets)
  add_dependencies(${target} ${generator})
  foreach(resource_target IN LISTS resource_targets)
    add_dependencies(${resource_target} ${generator})
  endforeach()
  # The target Qt makes to show the resource files in an IDE lists them as sources.
  if(TARGET ${target}_other_files)
    add_dependencies(${target}_other_files ${generator})
  endif()
endfunction()
