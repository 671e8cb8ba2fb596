#!/usr/bin/env bash
# Set-up, build, then run the program from its run folder (build/dev/run: the
# program in Code/, the project's configuration content beside it). With no
# arguments it runs its main job as far as the engine goes today: the server
# smoke run (server frame, every service started in order, one frame, a clean
# shutdown with every heap empty). Any arguments are passed to novaspire.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh dev
export EGL_PLATFORM=surfaceless SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
if [ $# -eq 0 ]; then set -- -config:/Configs/System/ServerSmoke -smoke; fi
exec ./build/dev/run/Code/novaspire "$@"
