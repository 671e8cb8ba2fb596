#!/usr/bin/env bash
# Set-up, build, then run the program from its run folder (build/dev/run: the
# program in Code/, the project's configuration content beside it). With no
# arguments it runs its main job as far as the engine goes today: the client
# smoke run (the client frame with its window on SDL's offscreen driver, 60
# frames, a clean shutdown with every heap empty). Any arguments are passed to
# novaspire.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh dev
export EGL_PLATFORM=surfaceless SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
if [ $# -eq 0 ]; then set -- -client -smoke -config:/Configs/System/ClientSmoke; fi
exec ./build/dev/run/Code/novaspire "$@"
