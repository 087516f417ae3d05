#!/usr/bin/env bash
# Configures (once) and builds the project in a build folder.
# Usage: scripts/build.sh BUILD_DIR [cmake options ...]
# KLX_JOBS sets how many compile jobs run at once (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log" >&2
    exit 1
  }
fi
cmake --build "$dir" -- -j"${KLX_JOBS:-$(nproc)}"
