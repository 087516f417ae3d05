#!/usr/bin/env bash
# How much of a core `klavox play` takes on a display without a GPU: the example site at 1x and
# at --scale 2, and a still page (the start page), each measured over 10 seconds on an X server
# of its own (Xvfb, 2048x1536x24, so that the default 800x600 view fits at --scale 2), with
# SDL's dummy audio driver so that no sound card is needed. The page's music starts only on a
# right click, so what is measured is the picture: the player's frames and their presentation.
#
# Usage: bench/play_cpu.sh [KLAVOX] [SECONDS]
# KLAVOX defaults to build/release/tools/klavox/klavox. Prints one line per case: the player's
# CPU time and the X server's, each as a share of one core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
klavox=${1:-$root/build/release/tools/klavox/klavox}
seconds=${2:-10}
[ -x "$klavox" ] || { echo "no klavox at $klavox (build first)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 2048x1536x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
display=":$(head -n1 "$work/display")"

# Clock ticks of CPU (user and system) a process has used so far.
ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

hz=$(getconf CLK_TCK)
measure() {
  local name=$1
  shift
  DISPLAY=$display SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$work/data WAYLAND_DISPLAY= \
    "$klavox" play "$@" >"$work/play.log" 2>&1 &
  local pid=$!
  sleep 3  # the window is up and the page plays
  local p0 x0 p1 x1
  p0=$(ticks "$pid")
  x0=$(ticks "$xvfb")
  sleep "$seconds"
  p1=$(ticks "$pid")
  x1=$(ticks "$xvfb")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  # What the player said (a scale it could not keep, no sound), for the record.
  sed 's/^/    /' "$work/play.log"
  awk -v n="$name" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "%-26s klavox %5.1f %% of a core   Xvfb %5.1f %%\n", n, 100 * p / hz / s, 100 * x / hz / s }'
}

site=$root/examples/pages/index.html
measure "example site, 1x" "$site" --scale 1
measure "example site, --scale 2" "$site" --scale 2
measure "still page (start page)" --scale 1
