#!/usr/bin/env bash
# Installs what is missing, builds, and runs every benchmark (1k and 10k documents); prints one table.
# Arguments go to the benchmark, e.g. `scripts/bench.sh --sizes 1000 --runs 3`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/bench/tolvu_bench "$@"
