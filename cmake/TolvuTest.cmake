# tolvu_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>])
# Builds test_<name>, registers it with CTest and runs it on the offscreen platform.
function(tolvu_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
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
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;LC_ALL=C.UTF-8;${slow}${ARG_ENV}")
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
