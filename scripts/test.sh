#!/usr/bin/env bash
# Set-up, build and run the whole test suite. With NS_ASAN=1 (set by CI) the
# suite runs a second time under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
export EGL_PLATFORM=surfaceless SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=null
bash scripts/setup.sh dev
ctest --preset dev
if [ "${NS_ASAN:-0}" = 1 ]; then
  bash scripts/setup.sh asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan
fi
if [ "${NS_FUZZ:-0}" = 1 ]; then
  bash scripts/fuzz.sh
fi
