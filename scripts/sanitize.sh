#!/usr/bin/env bash
# Builds the whole program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer (GCC) in
# build-asan/ and runs the whole test suite there; any report fails its test.
#   scripts/sanitize.sh [--tsan] [--jobs N] [--test-jobs N] [--no-build] [CTEST ARGS...]
#   --tsan         ThreadSanitizer instead, in build-tsan/, over the tests of the code that runs threads
#   --jobs N       build jobs (default: all cores)
#   --test-jobs N  tests run at once (default: all cores)
#   --no-build     use the tree as built
# Reports go to the test's output; ctest's summary names the failed tests. Suppressions, each with its
# reason: scripts/sanitize-ubsan.supp and scripts/sanitize-tsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=asan
jobs=$(nproc 2>/dev/null || echo 2)
test_jobs=$jobs
build=1
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tsan) mode=tsan; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    --test-jobs) test_jobs=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    *) ctest_args+=("$1"); shift ;;
  esac
done

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1

# Tests that do not run here, with the reason:
#   headers         compiles each header on its own and runs nothing (the header check is off in these trees);
#                   scripts/build.sh's tree runs it.
#   editorpage_node the editor page's own tests, run by node: no code of this tree in them.
skipped='^(headers|editorpage_node)$'

# The tests that run code of the web engine, found in the tree: QtWebEngineCore (not ours, not built with the
# sanitizer) frees its WebContentsAdapter's parts with a delete of another size than their new, reported as
# new-delete-type-mismatch whenever a page goes. They run with that one check off; all else stays on. A test
# counts when it is linked to the engine or starts a program that is (a `$<TARGET_FILE:...>` its CMake
# statement hands it).
linked_to_web_engine() {
  readelf -d "$1" 2>/dev/null | grep -q 'libQt6WebEngineCore'
}
web_engine_tests() {
  local names=() file name statement program binary
  while IFS= read -r file; do
    linked_to_web_engine "$file" || continue
    name=$(basename "$file")
    names+=("${name#test_}")
  done < <(find "$1/tests" "$1/fuzz" -type f -perm -u+x \( -name 'test_*' -o -name 'fuzz_replay_*' \) 2>/dev/null)
  # One CMake statement per line (no generator expression or argument of these holds a parenthesis).
  while IFS= read -r statement; do
    name=$(sed -nE 's/.*(target_compile_definitions|set_tests_properties)\(test_([A-Za-z0-9_]+).*/\2/p;
                     s/.*tolvu_add_test\(([A-Za-z0-9_]+).*/\1/p' <<<"$statement" | head -n1)
    [ -n "$name" ] || continue
    for program in $(grep -oE 'TARGET_FILE:[A-Za-z0-9_.+-]+>' <<<"$statement" | sed -E 's/TARGET_FILE:(.*)>/\1/'); do
      binary=$(find "$1" -path '*/CMakeFiles' -prune -o -type f -name "$program" -perm -u+x -print -quit)
      if [ -n "$binary" ] && linked_to_web_engine "$binary"; then
        names+=("$name")
        break
      fi
    done
  done < <(find tests fuzz \( -name CMakeLists.txt -o -name '*.cmake' \) -exec cat {} + | tr '\n' ' ' | sed 's/)/)\n/g' |
           grep 'TARGET_FILE:')
  local IFS='|'
  echo "^(${names[*]:-none})\$"
}

if [ "$mode" = asan ]; then
  tree=build-asan
  flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
  if [ "$build" -eq 1 ]; then
    if ! grep -qs "^CMAKE_CXX_FLAGS:STRING=$flags\$" $tree/CMakeCache.txt; then
      cmake -S . -B $tree -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_BUILD_BENCH=OFF -DTOLVU_CHECK_HEADERS=OFF \
        -DTOLVU_TEST_TIMEOUT_FACTOR=4 "-DCMAKE_CXX_FLAGS=$flags" \
        "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
        "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
    fi
    cmake --build $tree -j"$jobs"
  fi
  # Leaks: Qt, fontconfig and the GL stack keep process-lifetime allocations that the leak checker
  # would list in every widget test; leaks are not checked here.
  asan_common="halt_on_error=1:print_stacktrace=1:detect_leaks=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/sanitize-ubsan.supp"
  web_engine=$(web_engine_tests $tree)
  status=0
  cd $tree
  ASAN_OPTIONS="$asan_common" ctest --output-on-failure -j"$test_jobs" -E "$skipped|$web_engine" \
    "${ctest_args[@]}" || status=1
  ASAN_OPTIONS="$asan_common:new_delete_type_mismatch=0" ctest --output-on-failure -j"$test_jobs" \
    -R "$web_engine" "${ctest_args[@]}" || status=1
  exit $status
fi

# ThreadSanitizer: the code that runs threads and their tests: the backup (restore decoders, the worker
# backup) and the backup decoder's seeds; the store (its checkpoints, the worker read of the launch, the
# search index fill) and its object pool; the spell checker made on a worker; the executors and clocks;
# the launch that uses them all (with the program it starts).
tree=build-tsan
flags="-fsanitize=thread -fno-omit-frame-pointer"
threaded='^(backupfile|localbackupservice|model_store|model_objectpool|model_searchindex|spellchecker|core_time|shellstartup|fuzz_replay_backup)$'
targets=(test_backupfile test_localbackupservice test_model_store test_model_objectpool test_model_searchindex
         test_spellchecker test_core_time test_shellstartup tolvu fuzz_replay_backup)
if [ "$build" -eq 1 ]; then
  if ! grep -qs "^CMAKE_CXX_FLAGS:STRING=$flags\$" $tree/CMakeCache.txt; then
    cmake -S . -B $tree -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_BUILD_BENCH=OFF -DTOLVU_CHECK_HEADERS=OFF \
      -DTOLVU_TEST_TIMEOUT_FACTOR=4 "-DCMAKE_CXX_FLAGS=$flags" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" >/dev/null
  fi
  cmake --build $tree -j"$jobs" --target "${targets[@]}"
fi
# Qt is not built with the sanitizer: its own threads (Qt Test's watchdog) synchronise through futexes the
# sanitizer cannot see, so only what instrumented code (ours) does through the intercepted calls counts.
# Suppressions, each with its reason: scripts/sanitize-tsan.supp.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$root/scripts/sanitize-tsan.supp"
cd $tree
ctest --output-on-failure -j"$test_jobs" -R "$threaded" "${ctest_args[@]}"
