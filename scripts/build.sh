#!/usr/bin/env bash
# Configures and builds into build/ (incremental on a second run).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_WERROR=ON "$@"
fi
cmake --build build -j"$jobs"
