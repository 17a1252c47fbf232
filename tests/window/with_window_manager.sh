#!/usr/bin/env bash
# Runs a command on the current X display with openbox managing its windows: close
# requests, focus and minimum sizes then behave as on a desktop.
#   with_window_manager.sh COMMAND [ARGS ...]
set -uo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 200); do
  wmctrl -m >/dev/null 2>&1 && break
  sleep 0.1
done
if ! wmctrl -m >/dev/null 2>&1; then
  echo "with_window_manager: openbox did not start" >&2
  kill "$wm" 2>/dev/null
  exit 1
fi
"$@"
code=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $code
