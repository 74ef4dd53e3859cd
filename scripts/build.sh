#!/usr/bin/env bash
# Configures and builds into build/ (incremental on a second run).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# Configures when there is no build yet, when options are given, or when the build was configured
# otherwise; after that the build reconfigures itself when a CMakeLists or a source folder changes.
# A new build folder is made for Ninja where it is installed (unless CMAKE_GENERATOR names another): Ninja
# compiles a target's sources while the libraries it links are still being built (only the link waits), where
# make builds each whole target before the ones that depend on it, leaving cores idle along the chain of
# modules. A build folder keeps the generator it was made with.
generator=()
if [ ! -f build/CMakeCache.txt ] && [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
start=$SECONDS
if [ $# -gt 0 ] || ! grep -qs '^TOLVU_WERROR:BOOL=ON$' build/CMakeCache.txt; then
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_WERROR=ON "$@" >/dev/null
fi
echo "configure: $((SECONDS - start)) s"
start=$SECONDS
cmake --build build -j"$jobs"
echo "build: $((SECONDS - start)) s"
