#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; ends with the time of each step and the
# five slowest tests.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
scripts/setup.sh
setup=$((SECONDS - start))
mkdir -p build
scripts/build.sh | tee build/build-steps.log
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
jobs=$(nproc 2>/dev/null || echo 2)
cd build
# The fuzz targets build a second tree with clang, too long for a two-core run: scripts/fuzz.sh runs them.
# Their seeds are replayed here by plain builds of the targets (the fuzz_replay_* tests).
start=$SECONDS
status=0
ctest --output-on-failure -j"$jobs" "$@" | tee ctest-output.log || status=$?
echo "setup: $setup s, $(grep -h '^configure: ' build-steps.log), $(grep -h '^build: ' build-steps.log)," \
     "tests: $((SECONDS - start)) s on $jobs cores"
echo "slowest tests:"
grep -E '^ *[0-9]+/[0-9]+ Test +#' ctest-output.log | sed -E 's/.* Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' |
  sort -rn | head -5 || true
exit "$status"
