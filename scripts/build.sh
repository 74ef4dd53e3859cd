#!/usr/bin/env bash
# Configures and builds into build/ (incremental on a second run).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# Configuring every time picks up modules added since the last build; it is quick once cached.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_WERROR=ON "$@" >/dev/null
cmake --build build -j"$jobs"
