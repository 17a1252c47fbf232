# Sourced by the scripts of this folder: a fresh work folder whose configuration, data and
# cache folders stand in for the user's (removed on exit), and `run_scenario PROBE NAME
# SECONDS [KEY=VALUE ...]`, one run of the program under Xvfb with a window manager,
# driven by the page scenario scenarios/NAME.js.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
# The web view's helper processes may still be finishing their caches for a moment.
cleanup() { rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work" 2>/dev/null; } || true; }
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$work/files"

run_scenario() {
  local probe=$1 name=$2 seconds=$3
  shift 3
  timeout -k 10 "$seconds" xvfb-run -a -s "-screen 0 1600x1000x24" \
    "$here/with_window_manager.sh" "$probe" "$here/scenarios/$name.js" "$work/files" "$@"
}
