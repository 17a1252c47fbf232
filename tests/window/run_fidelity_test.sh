#!/usr/bin/env bash
# The real window under Xvfb with a window manager: the fidelity probe runs its scenario
# and checks the screen's pixels; the screenshots stay in SHOTS_FOLDER for a look.
#   run_fidelity_test.sh PROBE SCENARIO.js SHOTS_FOLDER
set -euo pipefail
probe=$1 scenario=$2 shots=$3
source "$(dirname "$0")/window_env.sh"
mkdir -p "$shots"
timeout -k 10 300 xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$here/with_window_manager.sh" "$probe" "$scenario" "$work/files" "$shots"
