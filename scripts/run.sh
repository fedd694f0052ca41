#!/usr/bin/env bash
# Installs what is missing, builds optimised and starts Quorvel with the resources in resources/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Compilations are cached across clones of the tree (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCHMARKS=OFF >/dev/null
cmake --build build-release --target quorvel
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found, starting on Qt's offscreen platform (stop it with Ctrl+C)"
  export QT_QPA_PLATFORM=offscreen
fi
exec build-release/src/app/quorvel "$@"
