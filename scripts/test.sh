#!/usr/bin/env bash
# Set-up, build and run the whole test suite. With NS_ASAN=1 (set by CI) the
# suite runs a second time under AddressSanitizer + UndefinedBehaviorSanitizer
# (the clang build of the "asan" preset, which holds the fuzz targets too);
# with NS_FUZZ=1 every fuzz target then gets a short run from that build;
# with NS_TSAN=1 the whole suite runs once more under ThreadSanitizer (the gcc
# build of the "tsan" preset; a report fails its test).
# Each phase ends with a line giving its wall and CPU time.
set -euo pipefail
cd "$(dirname "$0")/.."
export EGL_PLATFORM=surfaceless SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=null

# phase <name> <command>...: runs the command, then prints its wall time and
# the CPU time of every process it started.
phase() {
  local TIMEFORMAT="== $1: %0R s wall, %0U s user + %0S s system CPU"
  shift
  time "$@"
}

phase "dev build" bash scripts/setup.sh dev
phase "dev suite" ctest --preset dev
if [ "${NS_ASAN:-0}" = 1 ]; then
  phase "sanitizer build (tests and fuzz targets)" bash scripts/setup.sh asan
  phase "sanitizer suite" ctest --preset asan
fi
if [ "${NS_TSAN:-0}" = 1 ]; then
  phase "tsan build" bash scripts/setup.sh tsan
  phase "tsan suite" ctest --preset tsan
fi
if [ "${NS_FUZZ:-0}" = 1 ]; then
  phase "fuzz runs" bash scripts/fuzz.sh
fi
