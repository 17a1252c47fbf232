#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build side by side, each for a bounded time, on at most
# four cores. Usage: fuzz/run_fuzzers.sh BUILD_DIR [SECONDS] [TARGET...]
# Corpora grow in BUILD_DIR/fuzz-corpus/TARGET, logs and crash inputs land in
# BUILD_DIR/fuzz-runs/TARGET.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
seconds=${2:-240}
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decode_image_fuzz command_args_fuzz export_fuzz conversion_fuzz project_file_fuzz)

[ -d "$build/fuzz-corpus" ] || "$build/fuzz/fuzz_seed_corpus" "$build/fuzz-corpus"
# Every sanitizer report aborts, so that libFuzzer keeps the input that caused it.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}
export UBSAN_OPTIONS=abort_on_error=1:halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}

declare -A max_len=([decode_image_fuzz]=16384 [command_args_fuzz]=8192 [export_fuzz]=4096 [conversion_fuzz]=8192 [project_file_fuzz]=4096)
pids=()
for target in "${targets[@]}"; do
  run="$build/fuzz-runs/$target"
  mkdir -p "$run" "$build/fuzz-corpus/$target"
  dict=()
  [ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")
  # A temporary folder of its own: the scratch files and the clustering log stay out of
  # the shared one.
  mkdir -p "$run/tmp"
  (cd "$run" && TMPDIR="$run/tmp" exec "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -max_len="${max_len[$target]:-4096}" -close_fd_mask=1 -print_final_stats=1 \
      "${dict[@]}" "$build/fuzz-corpus/$target" >log.txt 2>&1) &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do sleep 1; done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in "${targets[@]}"; do
  log="$build/fuzz-runs/$target/log.txt"
  printf '%-20s %s\n' "$target" "$(grep -a -E "^stat::number_of_executed_units" "$log" | awk '{print $2 " runs"}')"
  ls "$build/fuzz-runs/$target" | grep -E '^(crash|timeout|oom|leak)-' || true
done
exit $status
