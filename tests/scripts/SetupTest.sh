#!/usr/bin/env bash
# Three scripts/setup.sh started at once on a cache that holds the downloaded scite source package, as a first
# set-up's download leaves it: each ends well and the unpacked tree is whole. The cache is a folder of the
# test's own (XDG_CACHE_HOME); the packages are installed already, as the build needs them.
#   SetupTest.sh <scripts/setup.sh> <the folder holding scite_*.dsc and its tarballs>
set -u
setup=$1
download=$2
if ! ls "$download"/scite_*.dsc >/dev/null 2>&1; then
  echo "SKIP: no downloaded scite source package in $download"
  exit 77
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-setup-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
failed=0

# Each case: a name, and what lies in the cache besides the download.
cases=(
  "download-only:"
  "stopped-unpack:an unfinished tree and temporary folder from a set-up that was stopped"
)
for case in "${cases[@]}"; do
  name=${case%%:*}
  cache="$root/$name/quorvel/scite"
  mkdir -p "$cache"
  cp "$download"/scite_* "$cache"/
  if [ -n "${case#*:}" ]; then
    mkdir -p "$cache/scite-5.3.3/scintilla" "$cache/.unpack.stopped/tree"
  fi
  pids=()
  for i in 1 2 3; do
    XDG_CACHE_HOME="$root/$name" bash "$setup" >"$root/$name/out$i" 2>&1 &
    pids+=($!)
  done
  for i in 1 2 3; do
    if ! wait "${pids[$((i - 1))]}"; then
      echo "FAIL ($name): set-up $i ended with an error:"
      cat "$root/$name/out$i"
      failed=1
    fi
  done
  tree="$cache/scite-5.3.3"
  for f in .quorvel-unpacked scintilla/version.txt lexilla/version.txt scite/src/SciTEGlobal.properties; do
    if [ ! -f "$tree/$f" ]; then
      echo "FAIL ($name): the tree lacks $f"
      failed=1
    fi
  done
  leftovers=$(find "$cache" -mindepth 1 -maxdepth 1 -name '.unpack.*')
  if [ -n "$leftovers" ]; then
    echo "FAIL ($name): temporary folders left: $leftovers"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
