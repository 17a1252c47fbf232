#!/usr/bin/env bash
# The real window, twice, under Xvfb: the first run drives the page through the real bridge
# and leaves a window state behind; the second checks it was restored. Then the real
# program is started without a display and must fail the documented way.
#   run_window_test.sh PROBE PROGRAM SCREENSHOT.png
set -euo pipefail
probe=$1 program=$2 screenshot=$3

work=$(mktemp -d)
# The web view's helper processes may still be finishing their caches for a moment.
cleanup() { rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work" 2>/dev/null; } || true; }
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$work/files"

under_display() {
  timeout -k 10 150 xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
}

under_display "$probe" first "$work/files" "$screenshot"

state_file=$XDG_CONFIG_HOME/org.ombrilane.desktop/.window-state.json
if ! grep -q '"main"' "$state_file"; then
  echo "window test: no window state was written to $state_file" >&2
  exit 1
fi

under_display "$probe" second "$work/files"

set +e
errors=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$program" 2>&1 >/dev/null)
code=$?
set -e
if [ "$code" -ne 101 ] || [[ "$errors" != *"error while running the application: "* ]]; then
  echo "window test: without a display the program should fail with 101, got $code: $errors" >&2
  exit 1
fi
echo "window test: passed"
