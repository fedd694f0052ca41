#!/usr/bin/env bash
# Builds optimised and runs every benchmark; each comparison prints one ratio line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCHMARKS=ON >/dev/null
cmake --build build-bench --target benchmarks
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for b in $(find build-bench/bench -maxdepth 2 -type f -executable -name 'bench_*' | sort); do
  if [ -n "${1:-}" ] && [[ "$(basename "$b")" != *"$1"* ]]; then continue; fi
  mkdir -p "$work/$(basename "$b")/xdg"
  (cd "$work/$(basename "$b")" && XDG_DATA_HOME="$PWD/xdg" QT_QPA_PLATFORM=offscreen "$OLDPWD/$b")
done
