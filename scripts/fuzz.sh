#!/usr/bin/env bash
# Gives every libFuzzer target a short run (FUZZ_SECONDS each, default 20).
# The targets are built by the fuzz preset (clang, address + undefined).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh fuzz
secs="${FUZZ_SECONDS:-20}"
found=0
for t in build/fuzz/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  found=1
  name=$(basename "$t")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "== $name (${secs}s)"
  "$t" -max_total_time="$secs" -rss_limit_mb=4096 -print_final_stats=0 "${args[@]}" > "build/fuzz/$name.log" 2>&1 || {
    tail -40 "build/fuzz/$name.log"; echo "fuzz: $name failed"; exit 1; }
  tail -1 "build/fuzz/$name.log"
done
[ "$found" = 1 ] || echo "fuzz: no targets built"
echo "fuzz: all targets ran without a crash"
