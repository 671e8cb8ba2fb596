#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then
# configures and builds the given preset (default: dev).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ clang cmake ninja-build ccache mold lld pkgconf git python3
          libgtest-dev libgmock-dev libbenchmark-dev libmimalloc-dev
          zlib1g-dev liblzf-dev libfreetype-dev libjpeg-dev
          libunwind-dev libdw-dev libsdl2-dev libegl-dev libgles-dev
          libegl-mesa0 libgl1-mesa-dri libclang-rt-14-dev fonts-dejavu-core
          lua5.1 xvfb x11-apps libpng-dev libsquish-dev glslang-dev
          libbullet-dev libssl-dev libmeshoptimizer-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# In a checkout of the project, commits go through the project's hooks (the
# pre-commit hook refuses large and generated files).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ -d scripts/git-hooks ]; then
  git config core.hooksPath scripts/git-hooks || true
fi

# Let ccache share results between clones in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

preset="${1:-dev}"
# An optional second argument names the build preset when it differs (for
# example "asan fuzz": configure the sanitizer build, build its fuzz targets).
build_preset="${2:-$preset}"
# NS_UNITY=ON|OFF (CI sets ON): unity build of the engine libraries, which
# pays in cold builds; NS_TEST_UNITY=<n> (0: off): test files compiled n at a
# time; NS_TEST_LINE_TABLES=ON|OFF (CI sets ON): test programs with line
# tables only; NS_LINE_TABLES=ON|OFF (CI sets ON): every target with line
# tables only. Each is left as the build folder has it when unset.
cmake --preset "$preset" ${NS_UNITY:+-DNS_UNITY="$NS_UNITY"} \
  ${NS_TEST_UNITY:+-DNS_TEST_UNITY="$NS_TEST_UNITY"} \
  ${NS_TEST_LINE_TABLES:+-DNS_TEST_LINE_TABLES="$NS_TEST_LINE_TABLES"} \
  ${NS_LINE_TABLES:+-DNS_LINE_TABLES="$NS_LINE_TABLES"} >/dev/null
cmake --build --preset "$build_preset" -j "$(nproc)"
