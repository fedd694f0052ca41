#!/usr/bin/env bash
# Builds optimised and runs every benchmark (or those whose name contains the filter); each comparison prints
# one ratio line. A benchmark that misses its target does not stop the others; the exit status tells.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Compilations are cached across clones of the tree (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=ON -DQUORVEL_BENCHMARKS=ON >/dev/null
cmake --build build-bench --target benchmarks
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missed=()
for b in $(find build-bench/bench -maxdepth 2 -type f -executable -name 'bench_*' | sort); do
  name=$(basename "$b")
  if [ -n "${1:-}" ] && [[ "$name" != *"$1"* ]]; then continue; fi
  mkdir -p "$work/$name/xdg"
  if ! (cd "$work/$name" && XDG_DATA_HOME="$PWD/xdg" QT_QPA_PLATFORM=offscreen "$root/$b"); then
    missed+=("$name")
  fi
done
if [ ${#missed[@]} -gt 0 ]; then
  echo "bench: missed a target or failed: ${missed[*]}"
  exit 1
fi
