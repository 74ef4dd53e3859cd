#!/usr/bin/env bash
# Installs what is missing, builds, and runs every benchmark (1k and 10k documents); prints one table.
# Arguments go to the benchmark, e.g. `scripts/bench.sh --sizes 1000 --runs 3`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build/bench/tolvu_bench "$@"
# The windows' figures: offscreen, with the editor page's engine.
if [ -x build/bench/tolvu_bench_views ]; then
  QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 build/bench/tolvu_bench_views "$@"
fi
# The task list rules and the kanban board.
if [ -x build/bench/tolvu_bench_tasks ]; then
  QT_QPA_PLATFORM=offscreen build/bench/tolvu_bench_tasks "$@"
fi
# The tasks' document filter panel.
if [ -x build/bench/tolvu_bench_filterpanel ]; then
  QT_QPA_PLATFORM=offscreen build/bench/tolvu_bench_filterpanel "$@"
fi
# The tasks view over 10,000 documents and 100,000 tasks.
if [ -x build/bench/tolvu_bench_tasksview ]; then
  QT_QPA_PLATFORM=offscreen build/bench/tolvu_bench_tasksview "$@"
fi
# The status settings: renaming a status that 25,000 tasks use.
if [ -x build/bench/tolvu_bench_status ]; then
  QT_QPA_PLATFORM=offscreen build/bench/tolvu_bench_status "$@"
fi
# The planner's week grid: a week's layout over 100,000 tasks and 20,000 schedules.
if [ -x build/bench/tolvu_bench_plannergrid ]; then
  QT_QPA_PLATFORM=offscreen build/bench/tolvu_bench_plannergrid "$@"
fi
# The planner window: filled with its first list screen, and a search keystroke.
if [ -x build/bench/tolvu_bench_plannerpanel ]; then
  QT_QPA_PLATFORM=offscreen build/bench/tolvu_bench_plannerpanel "$@"
fi
# The calendar window's reply: 5,000 events decoded and converted (its own sizes: events, not documents).
if [ -x build/bench/tolvu_bench_calendar ]; then
  build/bench/tolvu_bench_calendar
fi
