#!/usr/bin/env bash
# Installs from Debian what a fresh machine lacks to build, run and test Quorvel.
# Idempotent; prints nothing when everything is already there.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git ccache lld mawk
  # libraries
  qt6-base-dev qt6-svg-dev libgl-dev libxcb1-dev libxkbcommon-dev
  liblua5.3-dev lua-filesystem-dev lua-cjson
  libleveldb-dev libuv1-dev libcurl4-openssl-dev libssl-dev
  libcpp-httplib-dev nlohmann-json3-dev rapidjson-dev librapidxml-dev
  libpugixml-dev libsimpleini-dev libgit2-dev zlib1g-dev libicu-dev libstb-dev
  libsecret-1-dev libglib2.0-dev
  libfreetype-dev  # tests: the glyph names of the icon font
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  lighttpd lighttpd-mod-webdav rclone openssl
  apache2 apache2-utils nginx-light libnginx-mod-http-dav-ext
  gnome-keyring dbus dbus-bin libsecret-tools
  xvfb xauth xdotool x11-xserver-utils x11-xkb-utils fonts-dejavu-core xcompmgr gdb valgrind
  # the icon font of the toolbar, tab and menu glyphs; the faces that Chinese text and emoji fall back to
  fonts-font-awesome fonts-noto-cjk fonts-noto-color-emoji
  # formula rendering: xelatex with the CJK packages (xeCJK needs the Chinese one) and dvisvgm
  texlive-xetex texlive-lang-cjk texlive-lang-chinese dvisvgm
  # Scintilla and Lexilla sources (scite source package) and the Qt widget used as a benchmark baseline
  dpkg-dev qt6-5compat-dev
)

# One query for all of them (a query per package took seconds); a package dpkg does not know is missing too.
installed=" $( (dpkg-query -W -f='${Package}=${Status}\n' "${packages[@]}" 2>/dev/null || true) |
  sed -n 's/=install ok installed$//p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another installation running (a first scripts/run.sh beside scripts/test.sh, an unattended upgrade) holds apt's
# and dpkg's locks: apt-get waits for them up to 15 minutes instead of failing at once.
apt_get=(apt-get -o DPkg::Lock::Timeout=900)
# apt-get update does not wait for the lock of the package lists: it is tried again while another one holds it.
apt_update() {
  local out waited=0
  until out=$($SUDO "${apt_get[@]}" update -qq 2>&1); do
    if [[ "$out" != *"Could not get lock"* ]] || [ "$waited" -ge 900 ]; then
      printf '%s\n' "$out" >&2
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$out" ] || printf '%s\n' "$out"
}
apt_updated=0
if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update
  apt_updated=1
  $SUDO "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Scintilla 5.3.3 and Lexilla 5.2.2 come from Debian's "scite" source package. The download is cached outside
# the repository; the unpacked tree is what CMake builds from (QUORVEL_SCITE_DIR).
scite_version="5.3.3-1"
# quiet <dir> <command...>: runs in <dir>, shows the output only when the command fails.
quiet() {
  local dir=$1 out; shift
  if ! out=$(cd "$dir" && "$@" 2>&1); then printf '%s\n' "$out" >&2; return 1; fi
}
scite_cache="${XDG_CACHE_HOME:-$HOME/.cache}/quorvel/scite"
scite_tree="$scite_cache/scite-${scite_version%-*}"
# The marker is written before the tree is renamed into place: a tree that has it is whole.
if [ ! -f "$scite_tree/.quorvel-unpacked" ]; then
  mkdir -p "$scite_cache"
  # One set-up at a time fetches and unpacks (a first scripts/run.sh beside scripts/test.sh); the others wait
  # here and then find the tree in place.
  exec {scite_lock}>"$scite_cache/.lock"
  flock "$scite_lock"
fi
if [ ! -f "$scite_tree/.quorvel-unpacked" ]; then
  if [ ! -f "$scite_cache/scite_${scite_version}.dsc" ]; then
    if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      echo "setup: adding a deb-src entry for bookworm main"
      $SUDO tee /etc/apt/sources.list.d/quorvel-deb-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
      apt_updated=0
    fi
    [ "$apt_updated" -eq 1 ] || apt_update
    echo "setup: fetching the scite source package into $scite_cache"
    # apt checks the files against the signed Sources index while downloading.
    quiet "$scite_cache" "${apt_get[@]}" source -qq --download-only "scite=${scite_version}"
  fi
  # Unpacked beside the tree and renamed into place, so that no build sees half a tree. Under the lock, what
  # lies there unfinished was left by a set-up that was stopped.
  rm -rf "$scite_cache"/.unpack.*
  unpack=$(mktemp -d "$scite_cache/.unpack.XXXXXX")
  # dpkg-source checks the sizes and checksums that the .dsc lists (and its signature when a keyring has the key).
  quiet "$unpack" dpkg-source -x "$scite_cache/scite_${scite_version}.dsc" tree
  touch "$unpack/tree/.quorvel-unpacked"
  [ ! -e "$scite_tree" ] || mv "$scite_tree" "$unpack/unfinished"
  mv "$unpack/tree" "$scite_tree"
  rm -rf "$unpack"
fi
[ -z "${scite_lock:-}" ] || exec {scite_lock}>&-

# copy_changed <source> <target>: copies when the target differs, through a temporary file renamed into place, so
# that a build or run beside reads the old file or the new one, never half of one.
copy_changed() {
  if ! cmp -s "$1" "$2"; then
    cp "$1" "$2.tmp.$$"
    mv "$2.tmp.$$" "$2"
  fi
}

# The code editor's property files from the same package; build output, not committed (see .gitignore).
repo_root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$repo_root/resources/conf"
for f in Embedded.properties SciTEGlobal.properties; do
  copy_changed "$scite_tree/scite/src/$f" "$repo_root/resources/conf/$f"
done

# Font Awesome 4.7 from Debian, copied into the resource tree under the name the skins and scripts use.
mkdir -p "$repo_root/resources/fonts"
copy_changed /usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf "$repo_root/resources/fonts/fontawesome-4.7.0.ttf"
