#!/usr/bin/env bash
# The real window under Xvfb with a window manager: the fidelity probe runs its scenario
# and checks the screen's pixels; the screenshots stay in SHOTS_FOLDER for a look.
#   run_fidelity_test.sh PROBE SCENARIO.js SHOTS_FOLDER
set -euo pipefail
probe=$1 scenario=$2 shots=$3

work=$(mktemp -d)
cleanup() { rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work" 2>/dev/null; } || true; }
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$work/files" "$shots"

cat > "$work/under_display.sh" <<INNER
#!/usr/bin/env bash
openbox >/dev/null 2>&1 &
sleep 1
"$probe" "$scenario" "$work/files" "$shots"
INNER
chmod +x "$work/under_display.sh"
timeout -k 10 300 xvfb-run -a -s "-screen 0 1600x1000x24" "$work/under_display.sh"
