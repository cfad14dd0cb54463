#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kestrel need,
# and unpacks V8 (Debian's libnode) into third_party/libnode. Idempotent: when
# everything is already there it returns in well under a second.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  # toolchain
  cmake ninja-build ccache g++ pkg-config
  # fuzzing: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # window and GL
  libglfw3-dev libglew-dev libgl-dev libgl1-mesa-dri
  # files, images, text
  zlib1g-dev libminizip-dev libpng-dev libjpeg-dev libtiff-dev libwebp-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core libsqlite3-dev libtinyxml2-dev uthash-dev uuid-dev
  # networking
  rapidjson-dev libcurl4-openssl-dev libwebsockets-dev
  # audio and speech
  libopenal-dev libmpg123-dev libvorbis-dev libespeak-ng-dev
  # runtime libraries of libnode108 (V8)
  libuv1 libc-ares2 libicu72 libbrotli1 libnghttp2-14 libssl3
  # tests: virtual display, input, independent image decoding, sqlite shell
  xvfb xauth xdotool x11-utils imagemagick sqlite3
)

missing=()
installed=" $(dpkg-query -W -f='${Package}:${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null | awk -F: '$NF ~ /^ii/ {print $1}' | tr '\n' ' ') "
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# V8 from libnode108 + libnode-dev, unpacked (not installed: they conflict with
# the machine's Node.js, which must stay as it is).
v8dir="$root/third_party/libnode"
if [ ! -f "$v8dir/usr/include/node/v8.h" ] || ! ls "$v8dir"/usr/lib/x86_64-linux-gnu/libnode.so.108 >/dev/null 2>&1; then
  echo "setup: unpacking V8 from libnode108 and libnode-dev into third_party/libnode"
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && apt-get download libnode108 libnode-dev >/dev/null 2>&1) || {
    as_root apt-get update -qq
    (cd "$tmp" && apt-get download libnode108 libnode-dev >/dev/null)
  }
  rm -rf "$v8dir"; mkdir -p "$v8dir"
  for deb in "$tmp"/*.deb; do dpkg -x "$deb" "$v8dir"; done
  ln -sf libnode.so.108 "$v8dir/usr/lib/x86_64-linux-gnu/libnode.so"
fi
