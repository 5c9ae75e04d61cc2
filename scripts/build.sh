#!/usr/bin/env bash
# Configures and builds for the interpreter $PYTHON ($PYTHON2 is still taken;
# default: the one build/ is configured for, else 2.7.18) into $BUILD_DIR, by
# default build/ for 2.7 and build-3.X/ for a 3.X; extra arguments go to CMake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/dirs.sh"
args=()
python="${PYTHON:-${PYTHON2:-}}"
if [ -n "$python" ]; then
  args+=("-DPYTHON_EXECUTABLE=$python")
  build="${BUILD_DIR:-$(build_dir_for "$root/build" "$python")}"
else
  build="${BUILD_DIR:-$root/build}"
fi
cmake -S "$root" -B "$build" "${args[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
