#!/usr/bin/env bash
# Builds the fuzzing tree (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs every target in fuzz/ on its seeds.
#   scripts/fuzz.sh [--runs N] [--seconds S] [--workers W] [--replay] [TARGET...]
#   --runs N     executions per target, all workers together (default 10000000)
#   --seconds S  stop each target after S seconds whatever the runs (default: no limit)
#   --budget S   S seconds shared out over the targets (at least 1 s each)
#   --workers W  fuzzing processes per target (default 1)
#   --replay     only run each target once over its seeds and found inputs
#   --no-build   use the targets as built (for runs side by side)
# New inputs go to build-fuzz/corpus/TARGET; a crash, leak, or input over 2 s or 2 GB stops the run,
# leaves its input in build-fuzz/artifacts/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10000000
seconds=0
budget=0
workers=1
replay=0
build=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --budget) budget=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --replay) replay=1; shift ;;
    --no-build) build=0; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

jobs=${TOLVU_FUZZ_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ "$build" -eq 1 ]; then
  if ! grep -qs '^TOLVU_FUZZ:BOOL=ON$' build-fuzz/CMakeCache.txt; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_FUZZ=ON >/dev/null
  fi
  cmake --build build-fuzz -j"$jobs" >/dev/null
fi

if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    [ "$name" = fuzzsupport ] || [ "$name" = replaymain ] || targets+=("$name")
  done
fi

if [ "$budget" -gt 0 ]; then
  seconds=$(( budget / ${#targets[@]} ))
  [ "$seconds" -ge 1 ] || seconds=1
fi

# No periodic hand-back of freed memory: under load its madvise calls stalled runs past the 2 s limit.
# Fuzzing records no stack for each allocation (a third of the time went there): a report then shows
# where memory was misused but not where it was allocated or freed; --replay of the kept input shows all.
asan_options=detect_leaks=1:allocator_release_to_os_interval_ms=-1:quarantine_size_mb=64
[ "$replay" -eq 1 ] || asan_options=$asan_options:malloc_context_size=0
export ASAN_OPTIONS=${ASAN_OPTIONS:-$asan_options}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# Scratch files in memory where the machine has it.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

mkdir -p build-fuzz/artifacts build-fuzz/logs
root=$(pwd)
failed=()
printf '%-12s %12s %10s %8s %s\n' target executions exec/s corpus result
for name in "${targets[@]}"; do
  binary=build-fuzz/fuzz/fuzz_$name
  seeds=fuzz/corpus/$name
  found=build-fuzz/corpus/$name
  mkdir -p "$found" "$seeds"
  log=build-fuzz/logs/$name.log
  common=(-timeout=2 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1
          -artifact_prefix=build-fuzz/artifacts/$name-)
  status=ok
  if [ "$replay" -eq 1 ]; then
    "$binary" "${common[@]}" -runs=0 "$found" "$seeds" >"$log" 2>&1 || status=FAILED
  elif [ "$workers" -gt 1 ]; then
    # The jobs write fuzz-N.log into the folder they run in: one folder per target, so that runs of
    # several targets side by side keep their logs apart.
    per=$(( (runs + workers - 1) / workers ))
    jobs_dir=build-fuzz/logs/$name-jobs
    rm -rf "$jobs_dir" && mkdir -p "$jobs_dir"
    (cd "$jobs_dir" && "$root/$binary" "${common[@]/#-artifact_prefix=/-artifact_prefix=$root/}" -runs="$per" \
      -max_total_time="$seconds" -jobs="$workers" -workers="$workers" "$root/$found" "$root/$seeds") >"$log" 2>&1 \
      || status=FAILED
    rm -rf "$jobs_dir" # libFuzzer has copied each job's log into its own output
  else
    "$binary" "${common[@]}" -runs="$runs" -max_total_time="$seconds" "$found" "$seeds" >"$log" 2>&1 || status=FAILED
  fi
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s += $2} END {print s + 0}')
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | awk '{s += $2} END {print s + 0}')
  corpus=$(find "$found" "$seeds" -type f | wc -l)
  printf '%-12s %12s %10s %8s %s\n' "$name" "$executions" "$speed" "$corpus" "$status"
  if [ "$status" != ok ]; then
    failed+=("$name")
    grep -m5 -E 'ERROR|SUMMARY|Test unit written' "$log" >&2 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]} (logs in build-fuzz/logs)" >&2
  exit 1
fi
