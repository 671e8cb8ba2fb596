#!/usr/bin/env bash
# Gives every libFuzzer target a short run (FUZZ_SECONDS each, default 20).
# The targets live in the sanitizer build (the "asan" preset: clang, address +
# undefined), built here by the "fuzz" build preset (nothing else of that
# build). Each target fuzzes in one process on one core, so FUZZ_JOBS targets
# (default: the number of cores) run side by side; each still gets its full
# FUZZ_SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh asan fuzz
secs="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_JOBS:-$(nproc)}"

# Each target's log and the corpus it grows go to build/asan/fuzz-runs.
out=build/asan/fuzz-runs
mkdir -p "$out"

# Runs one target; its log is $out/<target>.log.
fuzz_one() {
  local t="$1" name seeds work
  name=$(basename "$t")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="$out/corpus/$name"
  mkdir -p "$work"
  local args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  "$t" -max_total_time="$secs" -rss_limit_mb=4096 -print_final_stats=0 "${args[@]}" > "$out/$name.log" 2>&1
}

targets=()
for t in build/asan/fuzz/fuzz_*; do
  [ -x "$t" ] && targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built"
  exit 0
fi

# Start targets while fewer than $jobs run; report each as it ends.
declare -A running=()
failed=""
finish_one() {
  local done_pid status=0 name
  wait -n -p done_pid "${!running[@]}" || status=$?
  name=$(basename "${running[$done_pid]}")
  unset "running[$done_pid]"
  if [ "$status" -ne 0 ]; then
    tail -40 "$out/$name.log"
    echo "fuzz: $name failed"
    failed="$failed $name"
  else
    echo "== $name (${secs}s): $(tail -1 "$out/$name.log")"
  fi
}
for t in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do finish_one; done
  fuzz_one "$t" &
  running[$!]="$t"
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done

if [ -n "$failed" ]; then
  echo "fuzz: failed:$failed"
  exit 1
fi
echo "fuzz: all targets ran without a crash"
