#!/usr/bin/env bash
# The real window's figure for a large request: from the page's post of a run_conversion
# with a 12,000,000-entry dither mask to the command's start (its first progress event),
# split into the bridge's transport and the shell's side. Not a test: it prints figures.
#   measure_request.sh BUILD_FOLDER [ROUNDS]
set -euo pipefail
build=$1 rounds=${2:-3}
source "$(dirname "$0")/window_env.sh"
run_scenario "$build/tests/ombrilane-window-probe" measure_request 600 "rounds=$rounds" timeout=500 2>&1 |
  grep -E "MEASURE|window probe" | sed 's/^.*MEASURE /figures (ms): /'
