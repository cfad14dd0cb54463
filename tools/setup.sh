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
  # window and GL; D-Bus for the input methods' own protocols (IBus, Fcitx 5)
  libglfw3-dev libglew-dev libgl-dev libgl1-mesa-dri libdbus-1-dev
  # files, images, text
  zlib1g-dev libminizip-dev libpng-dev libjpeg-dev libtiff-dev libwebp-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core libsqlite3-dev libtinyxml2-dev uthash-dev uuid-dev
  # canvas text shaping (HarfBuzz) and ordering (the bidirectional algorithm, FriBidi)
  libharfbuzz-dev libfribidi-dev
  # networking
  rapidjson-dev libcurl4-openssl-dev libwebsockets-dev
  # audio and speech
  libopenal-dev libmpg123-dev libvorbis-dev libespeak-ng-dev
  # voice messages: the keyed hash of the machine id and the requests' signatures
  libssl-dev
  # runtime libraries of libnode108 (V8)
  libuv1 libc-ares2 libicu72 libbrotli1 libnghttp2-14 libssl3
  # audio tests: command-line encoders and decoders that make and check the
  # sound fixtures, OpenAL Soft's runtime (its wave-file writer records the
  # output), espeak-ng's voice data and command-line tool
  sox libsox-fmt-mp3 vorbis-tools lame mpg123 libopenal1 espeak-ng espeak-ng-data
  # voice-message tests: a PulseAudio daemon, run by the test as the user, whose
  # sine source is the capture device that OpenAL Soft records from
  pulseaudio
  # espeak-ng's library, opened by the program when a voice is first needed
  libespeak-ng1
  # tests: virtual display, input, independent image decoding, sqlite shell
  xvfb xauth xdotool x11-utils imagemagick sqlite3
  # disk-fault tests: small file systems of their own, an ext4 made on an image
  # file and mounted through a loop device (mkfs.ext4, mount, losetup)
  e2fsprogs mount util-linux
  # the disk that fails its writes: a FUSE program of the tests' own serves
  # the image that the loop device and the ext4 sit on
  libfuse3-dev fuse3
  # HTTP client, downloader and hot-update tests: a real web server started by
  # the tests, and openssl for their self-signed certificates
  nginx openssl
  # hot-update tests: archives written by Info-ZIP's zip (ZIP64 ones among them)
  zip
  # WebSocket and Socket.IO tests: the machine's Node.js runs the npm peers
  # below; openssl makes their certificates (listed above)
  # tests of the log upload: a local FTP server, and pyOpenSSL for its FTPS
  python3 python3-pyftpdlib python3-openssl
  # label and canvas text tests: a font with CJK glyphs beside the Latin ones;
  # for the canvas's per-character fallback, a symbol font with emoji and a
  # font whose musical symbols have their own width; fontconfig's fc-match,
  # which the fallback tests ask
  fonts-wqy-microhei fonts-symbola fonts-freefont-ttf fontconfig
  # canvas shaping tests: the Noto fonts of every writing system they draw
  # (Arabic, Hebrew, Indic, Thai, Khmer, Myanmar, Vietnamese, Korean jamo, CJK),
  # and HarfBuzz's own hb-shape, whose glyphs the drawing must match
  fonts-noto-core fonts-noto-cjk libharfbuzz-bin
  # label tests: fontTools, with which tests/text/fixtures/make_huge_outlines.py
  # makes the damaged CFF font the tests and benchmarks draw
  python3-fonttools
  # the side-by-side benchmark runs the same scripts in Debian's Chromium
  chromium
  # input-method tests: ibus with its pinyin and m17n engines (Hindi, Thai,
  # Arabic, Hebrew), in its own protocol and over XIM, in a D-Bus session of
  # the test's own, and xterm, which shows the input method works on the
  # test's display
  ibus ibus-libpinyin ibus-m17n m17n-db dbus xterm
  # the same through Fcitx 5 and its m17n engines, and GTK's module for it
  fcitx5 fcitx5-m17n fcitx5-frontend-gtk3
  # the platform's own text field beside the program's (tests/support/
  # gtk_entry_peer.py): GTK 3 from Python, and GTK's module for ibus
  python3-gi gir1.2-gtk-3.0 ibus-gtk3
  # desktop tests: the openers of the game's links (GLib's gio, xdg-utils'
  # xdg-open), a plain window manager that fits a window to its screen
  # (openbox), and every locale (names under Turkish ones, locale names)
  libglib2.0-bin xdg-utils openbox locales-all
)

# The packages of the list that are not installed. dpkg-query exits non-zero
# as soon as one of them is unknown to it, so its status says nothing: only the
# "ii" lines it prints count.
missing_packages() {
  local status name state
  local -A installed=()
  status="$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "$@" 2>/dev/null || true)"
  while read -r name state; do
    [[ "$state" == ii* ]] && installed[$name]=1
  done <<<"$status"
  for name in "$@"; do
    [ -n "${installed[$name]:-}" ] || echo "$name"
  done
}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Runs a package-manager command quietly; when it fails, prints what it said
# and ends the set-up with its status.
run_package_manager() {
  local log status=0
  log="$(mktemp)"
  DEBIAN_FRONTEND=noninteractive as_root "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "setup: '$*' failed with status $status:" >&2
    cat "$log" >&2
    rm -f "$log"
    exit "$status"
  fi
  rm -f "$log"
}

mapfile -t missing < <(missing_packages "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  run_package_manager apt-get update -qq
  run_package_manager apt-get install -y -qq --no-install-recommends "${missing[@]}"
  mapfile -t still_missing < <(missing_packages "${missing[@]}")
  if [ ${#still_missing[@]} -gt 0 ]; then
    echo "setup: still not installed after apt-get: ${still_missing[*]}" >&2
    exit 1
  fi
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

# The network tests' peers from the npm registry (a WebSocket echo server and
# Socket.IO servers of two protocol generations), each folder pinned by its lock
# file and installed beside it, without running any package's install scripts.
# A folder is installed again only when its lock file changed.
peers="$root/tools/peers"
if [ -d "$peers" ] && command -v npm >/dev/null; then
  for lock in "$peers"/*/package-lock.json; do
    [ -f "$lock" ] || continue
    dir="$(dirname "$lock")"
    stamp="$dir/node_modules/.kestrel-lock"
    if [ -f "$stamp" ] && cmp -s "$lock" "$stamp"; then continue; fi
    echo "setup: installing the npm peers in ${dir#"$root"/}"
    log="$(mktemp)"
    if ! (cd "$dir" && npm ci --no-audit --no-fund --ignore-scripts) >"$log" 2>&1; then
      echo "setup: npm ci failed in ${dir#"$root"/}:" >&2
      cat "$log" >&2
      rm -f "$log"
      exit 1
    fi
    rm -f "$log"
    cp "$lock" "$stamp"
  done
fi
