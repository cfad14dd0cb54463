#!/usr/bin/env bash
# Sets up the machine, builds kestrel, stages the demo game beside it and runs
# it. Without a display it runs in a virtual one and says how to take a
# screenshot. Arguments are passed to the program (the first may be a link).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/lib/display.sh"
source "$root/tools/lib/build.sh"

"$root/tools/setup.sh"
configure_and_build "$root/build" kestrel
cp -R "$root/demo/." "$root/build/bin/"

trap stop_virtual_display EXIT
if [ -z "${DISPLAY:-}" ]; then
  start_virtual_display
  echo "kestrel runs on the virtual display $DISPLAY; take a screenshot with:"
  echo "  DISPLAY=$DISPLAY import -window root screenshot.png"
fi
"$root/build/bin/kestrel" "$@"
