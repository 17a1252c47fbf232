#!/usr/bin/env bash
# What an idle window costs with the unsaved-changes mark on: the CPU time that each process
# of the real window (the program, its web processes, and the X server drawing it) takes
# over a quiet spell, under Xvfb with software rendering. A measurement, not a test.
#   bench/page_idle_cpu.sh [BUILD_DIR] [SECONDS]   (default build, 20 s)
set -euo pipefail
bench_dir=$(cd "$(dirname "$0")" && pwd)
build=${1:-$bench_dir/../build}
seconds=${2:-20}
probe=$build/tests/ombrilane-fidelity-probe
[ -x "$probe" ] || { echo "build the fidelity probe first: $probe" >&2; exit 1; }

# The window tests' work folder and stand-in user folders (sets $here to their folder).
source "$bench_dir/../tests/window/window_env.sh"
export LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$work/shots"

# Runs under the display, with the window tests' window manager: starts the window, waits
# for the mark, then samples.
cat > "$work/measure.sh" <<INNER
#!/usr/bin/env bash
"$probe" "$bench_dir/page_idle_cpu.js" "$work/files" "$work/shots" > "$work/probe.log" 2>&1 &
probe_pid=\$!
for _ in \$(seq 1 600); do grep -q '^step marked' "$work/probe.log" 2>/dev/null && break; sleep 0.1; done
sleep 3
python3 - "\$probe_pid" "$seconds" <<'PY'
import os, sys, time
root, seconds = int(sys.argv[1]), float(sys.argv[2])
display = os.environ["DISPLAY"].encode()
tick = os.sysconf("SC_CLK_TCK")
def table():
    rows = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        rows[int(pid)] = (name, int(fields[1]), int(fields[11]) + int(fields[12]))
    return rows
def family(rows):
    kids = {root}
    grown = True
    while grown:
        grown = False
        for pid, (_, ppid, _) in rows.items():
            if ppid in kids and pid not in kids:
                kids.add(pid); grown = True
    # The X server that draws the window counts too (only this display's: other windows
    # may run on the machine).
    for pid, (name, _, _) in rows.items():
        if name == "Xvfb":
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if display in f.read().split(b"\0"):
                        kids.add(pid)
            except OSError:
                pass
    return kids
before = table(); start = time.monotonic()
time.sleep(seconds)
after = table(); spent = time.monotonic() - start
total = 0.0
for pid in sorted(family(after)):
    if pid not in before:
        continue
    share = (after[pid][2] - before[pid][2]) / tick / spent * 100
    total += share
    print(f"{after[pid][0]:<24} {share:6.2f} % of one core")
print(f"{'all of the window':<24} {total:6.2f} % of one core over {spent:.1f} s")
PY
wait \$probe_pid || { cat "$work/probe.log" >&2; exit 1; }
INNER
chmod +x "$work/measure.sh"
timeout -k 10 $((seconds + 120)) xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$here/with_window_manager.sh" "$work/measure.sh"
