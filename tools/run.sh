#!/usr/bin/env bash
# Sets up the machine, builds kestrel, stages the demo game beside it, serves
# the game's data folder on 127.0.0.1 (the game fetches from it, and reads the
# bundle when it cannot) and runs the game. Without a display it runs in a
# virtual one and says how to take a screenshot. Arguments are passed to the
# program (the first may be a link).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/lib/display.sh"
source "$root/tools/lib/build.sh"

"$root/tools/setup.sh"
configure_and_build "$root/build" kestrel
bundle="$root/build/bin"
cp -R "$root/demo/." "$bundle/"

address="$bundle/server-address.txt"
rm -f "$address"
python3 "$root/tools/lib/demo-server.py" "$bundle/data" "$address" &
server=$!
stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$address"
}
trap 'stop_server; stop_virtual_display' EXIT
for _ in $(seq 100); do
  [ -f "$address" ] || ! kill -0 "$server" 2>/dev/null && break
  sleep 0.05
done
[ -f "$address" ] || echo "the demo's data server did not start: the game reads its bundle instead"

if [ -z "${DISPLAY:-}" ]; then
  start_virtual_display
  echo "kestrel runs on the virtual display $DISPLAY; take a screenshot with:"
  echo "  DISPLAY=$DISPLAY import -window root screenshot.png"
fi
"$bundle/kestrel" "$@"
