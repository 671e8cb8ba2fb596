#!/usr/bin/env bash
# Set-up, build, then run the program. With no arguments it runs its main job
# as far as the engine goes today: a dedicated-server start-up, one frame and a
# clean shutdown (-server -smoke). Any arguments are passed to novaspire.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh dev
export EGL_PLATFORM=surfaceless SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
if [ $# -eq 0 ]; then set -- -server -smoke; fi
exec ./build/dev/novaspire "$@"
