#!/usr/bin/env bash
# Set-up, build, then run the program's main job: a dedicated-server smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh dev
export EGL_PLATFORM=surfaceless SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
exec ./build/dev/novaspire "$@"
