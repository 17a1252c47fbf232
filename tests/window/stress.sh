#!/usr/bin/env bash
# Many rounds of every dialog, command and export in the real window (scenarios/stress.js),
# for a build of the program with sanitizers, say. Not part of the test suite: it is long.
#   stress.sh BUILD_FOLDER [ROUNDS]
set -euo pipefail
build=$1 rounds=${2:-200}
source "$(dirname "$0")/window_env.sh"
# A page reply touched off the main thread is refused with a critical message: make it fatal.
export G_DEBUG=fatal-criticals
run_scenario "$build/tests/ombrilane-window-probe" stress $((rounds * 60 + 300)) "rounds=$rounds" \
  "timeout=$((rounds * 60 + 120))"
