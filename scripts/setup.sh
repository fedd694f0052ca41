#!/usr/bin/env bash
# Installs from Debian what a fresh machine lacks to build, run and test Quorvel.
# Idempotent; prints nothing when everything is already there.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git ccache
  # libraries
  qt6-base-dev qt6-svg-dev libgl-dev
  liblua5.3-dev lua-filesystem-dev
  libleveldb-dev libuv1-dev libcurl4-openssl-dev libssl-dev
  libcpp-httplib-dev nlohmann-json3-dev rapidjson-dev librapidxml-dev
  libpugixml-dev libsimpleini-dev libgit2-dev libicu-dev libstb-dev
  libsecret-1-dev libglib2.0-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  lighttpd lighttpd-mod-webdav rclone openssl
  apache2 apache2-utils nginx-light libnginx-mod-http-dav-ext
  gnome-keyring dbus dbus-bin libsecret-tools
  xvfb xauth xdotool
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
