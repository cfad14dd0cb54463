# Sourced by run.sh and test.sh: configures and builds into the given folder
# with Ninja, ccache and every core.
configure_and_build() {
  local dir="$1"; shift
  local target="$1"; shift
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" "${generator[@]}" "$@" >/dev/null
  else
    cmake -S "$root" -B "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" --parallel "$(nproc)" ${target:+--target "$target"}
}
