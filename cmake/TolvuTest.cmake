# The tests' runtime folder: Qt makes /tmp/runtime-<user> when XDG_RUNTIME_DIR is not set, and keeps it.
set(TOLVU_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/tests/runtime)
file(MAKE_DIRECTORY ${TOLVU_TEST_RUNTIME_DIR})
file(CHMOD ${TOLVU_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# tolvu_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>] [COST <s>])
# Builds test_<name>, registers it with CTest and runs it on the offscreen platform. COST: about the seconds
# the test takes on two quiet cores, given to the slowest ones; ctest starts the costliest first.
function(tolvu_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "SOURCES;LIBS;ENV" ${ARGN})
  set(target test_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE ${TOLVU_TEST_DEFINITIONS})
  if(TOLVU_PRECOMPILED_HEADERS)
    tolvu_qt_level(level Qt6::Test ${ARG_LIBS})
    target_precompile_headers(${target} REUSE_FROM tolvu_test_pch_${level})
  endif()
  if(TARGET tolvu_testsupport)
    target_link_libraries(${target} PRIVATE tolvu_testsupport)
  endif()
  add_test(NAME ${name} COMMAND ${target})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  tolvu_test_timeout(ARG_TIMEOUT ${ARG_TIMEOUT})
  tolvu_test_slow_environment(slow)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;LC_ALL=C.UTF-8;XDG_RUNTIME_DIR=${TOLVU_TEST_RUNTIME_DIR};${slow}${ARG_ENV}")
  # A new build folder has no times of its own: without a cost ctest starts the tests in the order they are
  # added, and a slow one added late runs on alone at the end.
  if(ARG_COST)
    set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

# A test's time limit in seconds: the given one, multiplied in the trees that run several times slower
# (the sanitizer trees, -DTOLVU_TEST_TIMEOUT_FACTOR=N).
function(tolvu_test_timeout out seconds)
  if(TOLVU_TEST_TIMEOUT_FACTOR)
    math(EXPR seconds "${seconds} * ${TOLVU_TEST_TIMEOUT_FACTOR}")
  endif()
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# The environment entries (each ending in ";") that stretch the limits inside a test in those trees: Qt
# Test's five minutes for one test function, and tests/support/waitlimits.h's waits.
function(tolvu_test_slow_environment out)
  set(entries "")
  if(TOLVU_TEST_TIMEOUT_FACTOR)
    math(EXPR function_ms "300000 * ${TOLVU_TEST_TIMEOUT_FACTOR}")
    set(entries "TOLVU_TEST_TIMEOUT_FACTOR=${TOLVU_TEST_TIMEOUT_FACTOR};QTEST_FUNCTION_TIMEOUT=${function_ms};")
  endif()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# The test programs link the modules as one shared library, tolvu_test_modules, instead of each linking
# the static libraries: the modules' code and debug information are linked once, not once per program.
# The product keeps its static libraries. Every target made under tests/ and fuzz/ is relinked so, after
# all of them are added: a test names the modules it uses (LIBS tolvu_tasks ...) as before and gets their
# headers, definitions and Qt modules from tolvu_<module>_for_tests, the code from the shared library.
option(TOLVU_TEST_SHARED_MODULES "Link the test programs against one shared library of the modules" ON)
# A test that only reads a module's resources calls none of its code: with --as-needed the linker would drop
# the shared library and with it the resources' registration. Set here, before the test folders are read.
set(CMAKE_LINK_LIBRARY_USING_tolvu_kept "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_tolvu_kept_SUPPORTED TRUE)

# Test programs are compiled without optimisation and with line tables only (backtraces keep file and
# line): the code they test is the product's, compiled as the product is. This halves their compile time.
set(TOLVU_TEST_COMPILE_OPTIONS -O0 -g1)

# The targets of the given types made in the folders under the given ones (the project's top-level
# folders: src, web, tests, fuzz).
function(tolvu_targets_under out types)
  set(found "")
  get_property(pending DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${dir})
    string(REGEX REPLACE "/.*" "" top ${relative})
    if(NOT top IN_LIST ARGN)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type IN_LIST types)
        list(APPEND found ${target})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A link list with each module replaced by its tolvu_<module>_for_tests. In a module's own list (drop_private)
# its private dependencies and resource objects are left out: they are in the shared library.
function(tolvu_map_test_links out modules drop_private)
  set(mapped "")
  foreach(item IN LISTS ARGN)
    if(item IN_LIST modules)
      list(APPEND mapped ${item}_for_tests)
    elseif(drop_private AND (item MATCHES "^\\$<LINK_ONLY:" OR item MATCHES "TARGET_OBJECTS"))
      continue()
    elseif(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$" AND CMAKE_MATCH_1 IN_LIST modules)
      list(APPEND mapped "$<LINK_ONLY:${CMAKE_MATCH_1}_for_tests>")
    else()
      list(APPEND mapped ${item})
    endif()
  endforeach()
  set(${out} ${mapped} PARENT_SCOPE)
endfunction()

# The tests' compile options on every target under tests/ and fuzz/, and (TOLVU_TEST_SHARED_MODULES) their
# links to the shared library of the modules.
function(tolvu_link_tests_to_shared_modules)
  tolvu_targets_under(test_targets "STATIC_LIBRARY;OBJECT_LIBRARY;EXECUTABLE" tests fuzz)
  foreach(target IN LISTS test_targets)
    target_compile_options(${target} PRIVATE ${TOLVU_TEST_COMPILE_OPTIONS})
  endforeach()
  if(NOT TOLVU_TEST_SHARED_MODULES)
    return()
  endif()
  tolvu_targets_under(modules STATIC_LIBRARY src web)
  if(NOT modules)
    return()
  endif()
  # Every object of every module, so the tests find what the product never calls too.
  set(source ${CMAKE_BINARY_DIR}/tolvu_test_modules.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The tests' shared library of the modules: its code comes from their static libraries.\n")
  add_library(tolvu_test_modules SHARED ${source})
  set(archives "")
  foreach(module IN LISTS modules)
    list(APPEND archives "$<TARGET_FILE:${module}>")
  endforeach()
  target_link_libraries(tolvu_test_modules PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive ${modules})
  add_dependencies(tolvu_test_modules ${modules})
  set_target_properties(tolvu_test_modules PROPERTIES AUTOMOC OFF LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  foreach(module IN LISTS modules)
    set(usage ${module}_for_tests)
    add_library(${usage} INTERFACE)
    foreach(property INCLUDE_DIRECTORIES SYSTEM_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
      get_target_property(value ${module} INTERFACE_${property})
      if(value)
        set_property(TARGET ${usage} PROPERTY INTERFACE_${property} "${value}")
      endif()
    endforeach()
    get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    tolvu_map_test_links(links "${modules}" TRUE ${links})
    set_property(TARGET ${usage} PROPERTY INTERFACE_LINK_LIBRARIES ${links} "$<LINK_LIBRARY:tolvu_kept,tolvu_test_modules>")
  endforeach()

  foreach(target IN LISTS test_targets)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${target} ${property})
      if(links)
        tolvu_map_test_links(links "${modules}" FALSE ${links})
        set_property(TARGET ${target} PROPERTY ${property} ${links})
      endif()
    endforeach()
  endforeach()
endfunction()
