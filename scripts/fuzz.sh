#!/usr/bin/env bash
# Builds every libFuzzer target and gives each a short run (FUZZ_SECONDS, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh fuzz
secs="${FUZZ_SECONDS:-20}"
for t in build/fuzz/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus="fuzz/corpus/${name#fuzz_}"
  mkdir -p "build/fuzz/corpus/$name"
  echo "== $name (${secs}s)"
  args=("build/fuzz/corpus/$name")
  [ -d "$corpus" ] && args+=("$corpus")
  "$t" -max_total_time="$secs" -print_final_stats=0 "${args[@]}" 2>&1 | tail -3
done
echo "fuzz: all targets ran without a crash"
