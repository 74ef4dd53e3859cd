#!/usr/bin/env bash
# Configures and builds into build/ (incremental on a second run).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# Configures when there is no build yet, when options are given, or when the build was configured
# otherwise; after that the build reconfigures itself when a CMakeLists or a source folder changes.
start=$SECONDS
if [ $# -gt 0 ] || ! grep -qs '^TOLVU_WERROR:BOOL=ON$' build/CMakeCache.txt; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_WERROR=ON "$@" >/dev/null
fi
echo "configure: $((SECONDS - start)) s"
start=$SECONDS
cmake --build build -j"$jobs"
echo "build: $((SECONDS - start)) s"
