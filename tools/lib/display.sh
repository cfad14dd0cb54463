# Sourced by run.sh and test.sh: gives the commands an X display. When DISPLAY
# is unset a virtual one (Xvfb, 1920x1080, 24-bit, 96 dpi) is started and
# stop_virtual_display ends it.
virtual_display_pid=""

start_virtual_display() {
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  local fifo
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  # -noreset: by default the server resets whenever its last client leaves,
  # and a program connecting meanwhile (the next test's game) is refused.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  virtual_display_pid=$!
  local number
  read -r -t 20 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    echo "could not start Xvfb" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

stop_virtual_display() {
  if [ -n "$virtual_display_pid" ]; then
    kill "$virtual_display_pid" 2>/dev/null || true
    wait "$virtual_display_pid" 2>/dev/null || true
    virtual_display_pid=""
  fi
}
