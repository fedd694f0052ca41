#!/usr/bin/env bash
# Installs what is missing, builds optimised and starts Quorvel with the resources in resources/. The terminal
# shows the log's INFO, WARN, ERROR and FATAL lines; the log file has them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Compilations are cached across clones of the tree (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# Configured once: afterwards the build itself runs CMake again when a CMake file changed.
cache=build-release/CMakeCache.txt
if ! [ -f build-release/build.ninja ] || ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" ||
   ! grep -qx 'QUORVEL_TESTS:BOOL=OFF' "$cache" || ! grep -qx 'QUORVEL_BENCHMARKS:BOOL=OFF' "$cache"; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCHMARKS=OFF >/dev/null
fi
cmake --build build-release --target quorvel
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found, starting on Qt's offscreen platform (stop it with Ctrl+C)"
  export QT_QPA_PLATFORM=offscreen
fi
data_home=${XDG_DATA_HOME:-}
[[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
echo "run: the full log is $data_home/quorvel-word/jotlet-note.log; this terminal shows INFO and above"
# The program keeps this shell's process id, so signals reach it directly. Its console lines go through a filter
# that shows INFO and above as they are written.
exec build-release/src/app/quorvel "$@" > >(exec bash scripts/log_filter.sh)
