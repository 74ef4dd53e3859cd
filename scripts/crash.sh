#!/usr/bin/env bash
# Kills the crash driver with SIGKILL at random moments and checks the saved data after each kill.
# Usage: scripts/crash.sh [--kills N] [--seed S]   (builds first; a failure prints its seed)
#        scripts/crash.sh --power-loss [--cuts N] [--seed S]   (the driver cuts its own power instead)
#        scripts/crash.sh --backend-kills N [--seed S]   kills the test backend instead, during signed-in sessions
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
exec build/tests/reliability/tolvu-crash "$@"
