#!/usr/bin/env bash
# Runs a copy of tools/setup.sh with fake dpkg-query, apt-get and sudo on PATH.
# The fake dpkg-query behaves as the real one does: it prints the packages it
# knows and exits 1 when any is unknown; the fake apt-get records its arguments
# and marks what it installs. Usage: setup_test.sh <source folder>
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$case_name]: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
# Every package is installed unless listed in $FAKE_DPKG/unknown (never heard
# of) or $FAKE_DPKG/removed (known, state "un").
declare -A unknown=() removed=()
while read -r name; do [ -n "$name" ] && unknown[$name]=1; done <"$FAKE_DPKG/unknown"
while read -r name; do [ -n "$name" ] && removed[$name]=1; done <"$FAKE_DPKG/removed"
status=0
for arg in "$@"; do
  case "$arg" in -W|-f=*|--showformat=*) continue ;; esac
  if [ -n "${unknown[$arg]:-}" ]; then
    echo "dpkg-query: no packages found matching $arg" >&2; status=1
  elif [ -n "${removed[$arg]:-}" ]; then
    echo "$arg un "
  else
    echo "$arg ii "
  fi
done
exit $status
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_DPKG/apt.log"
if [ "$1" = install ]; then
  if [ -f "$FAKE_DPKG/fail" ]; then
    echo "E: Unable to locate package ${@: -1}" >&2
    exit 100
  fi
  [ -f "$FAKE_DPKG/installs-nothing" ] && exit 0
  for arg in "$@"; do
    case "$arg" in install|-*) continue ;; esac
    grep -vxF "$arg" "$FAKE_DPKG/unknown" >"$FAKE_DPKG/u" || true; mv "$FAKE_DPKG/u" "$FAKE_DPKG/unknown"
    grep -vxF "$arg" "$FAKE_DPKG/removed" >"$FAKE_DPKG/r" || true; mv "$FAKE_DPKG/r" "$FAKE_DPKG/removed"
  done
fi
FAKE
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

# A tree holding a copy of the script and an already unpacked V8, so only the
# package step runs.
tree="$work/tree"
mkdir -p "$tree/tools" "$tree/third_party/libnode/usr/include/node" "$tree/third_party/libnode/usr/lib/x86_64-linux-gnu"
cp "$source_dir/tools/setup.sh" "$tree/tools/setup.sh"
touch "$tree/third_party/libnode/usr/include/node/v8.h" "$tree/third_party/libnode/usr/lib/x86_64-linux-gnu/libnode.so.108"

# run_case <name> <unknown packages> <removed packages> [flag file]
# Leaves the exit status in $status, the output in $out and $err.
run_case() {
  case_name="$1"
  export FAKE_DPKG="$work/state-$1"
  mkdir -p "$FAKE_DPKG"
  printf '%s\n' $2 >"$FAKE_DPKG/unknown"
  printf '%s\n' $3 >"$FAKE_DPKG/removed"
  [ -n "${4:-}" ] && touch "$FAKE_DPKG/$4"
  status=0
  PATH="$work/bin:$PATH" bash "$tree/tools/setup.sh" >"$FAKE_DPKG/out" 2>"$FAKE_DPKG/err" || status=$?
  out="$(cat "$FAKE_DPKG/out")"
  err="$(cat "$FAKE_DPKG/err")"
  apt_log="$(cat "$FAKE_DPKG/apt.log" 2>/dev/null || true)"
}

# One package unknown to dpkg (so dpkg-query exits 1) and one removed: both are
# reported and installed, in the list's order, after an update.
run_case missing "libglfw3-dev" "xdotool"
[ "$status" = 0 ] || fail "exit status $status, stderr: $err"
[ "$out" = "setup: installing libglfw3-dev xdotool" ] || fail "output was: $out"
expected_log="update -qq
install -y -qq --no-install-recommends libglfw3-dev xdotool"
[ "$apt_log" = "$expected_log" ] || fail "apt-get calls were: $apt_log"

# Everything installed: nothing is said and the package manager is not called.
run_case complete "" ""
[ "$status" = 0 ] || fail "exit status $status, stderr: $err"
[ -z "$out" ] || fail "output was: $out"
[ -z "$apt_log" ] || fail "apt-get was called: $apt_log"

# A failing install ends the set-up with apt-get's status and its message.
run_case failing "libwebsockets-dev" "" fail
[ "$status" = 100 ] || fail "exit status $status, expected 100"
[[ "$err" == *"E: Unable to locate package libwebsockets-dev"* ]] || fail "stderr was: $err"

# An install that reports success but leaves a package missing is a failure too.
run_case silent "libopenal-dev" "" installs-nothing
[ "$status" != 0 ] || fail "exit status 0 with a package still missing"
[[ "$err" == *"still not installed after apt-get: libopenal-dev"* ]] || fail "stderr was: $err"

[ "$failures" = 0 ] && echo "setup script: all cases passed"
exit $((failures > 0))
