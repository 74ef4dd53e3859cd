#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
jobs=$(nproc 2>/dev/null || echo 2)
cd build
# The fuzz targets build a second tree with clang, too long for a two-core run: scripts/fuzz.sh runs them.
# Their seeds are replayed here by plain builds of the targets (the fuzz_replay_* tests).
ctest --output-on-failure -j"$jobs" "$@"
