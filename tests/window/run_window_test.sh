#!/usr/bin/env bash
# The real window under Xvfb with a window manager, one program run per scenario; the runs
# share their configuration and data folders, as a user's runs do. Then the real program
# is started without a display and must fail the documented way.
#   run_window_test.sh PROBE PROGRAM OUTPUT_FOLDER   (screenshots: OUTPUT_FOLDER/window-*.png)
set -euo pipefail
probe=$1 program=$2 out=$3
source "$(dirname "$0")/window_env.sh"
mkdir -p "$out"
state_file=$XDG_CONFIG_HOME/org.ombrilane.desktop/.window-state.json

# scenario NAME [KEY=VALUE ...]: one run of the program with the page scenario NAME.
scenario() {
  local name=$1
  shift
  echo "window test: $name"
  run_scenario "$probe" "$name" 400 "$@"
}

scenario bridge "screenshot=$out/window-smoke.png"
if ! grep -q '"main"' "$state_file"; then
  echo "window test: no window state was written to $state_file" >&2
  exit 1
fi
scenario bridge_restored

# A user's close saves what the page saves on unload, and the window state.
rm -f "$state_file"
scenario close_changes timeout=60
if ! grep -q '"main"' "$state_file"; then
  echo "window test: closing the window wrote no window state" >&2
  exit 1
fi
scenario close_reopen

# A 24 MP conversion: the window presents frames while it runs.
scenario frames "shots=$out"

# Save dialogs: the filter's extension preset and added.
scenario exports

# Reload keys, context menus, message boxes and dark dialogs.
scenario guards "shots=$out"

# A few rounds of every dialog, command and export (tests/window/stress.sh runs many).
scenario stress rounds=3

# A page whose process ended is loaded again, and works.
scenario page_back page-process=end timeout=90

# A window closed before its page has loaded goes at once.
scenario bridge_restored close=before-load timeout=60

# Absurd sizes in the window-state file are not applied.
cat > "$state_file" <<'STATE'
{"main":{"width":1000000000,"height":1000000000,"x":40,"y":30,"prev_x":40,"prev_y":30,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}}
STATE
scenario absurd_state

set +e
errors=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$program" 2>&1 >/dev/null)
code=$?
set -e
if [ "$code" -ne 101 ] || [[ "$errors" != *"error while running the application: "* ]]; then
  echo "window test: without a display the program should fail with 101, got $code: $errors" >&2
  exit 1
fi
echo "window test: passed"
